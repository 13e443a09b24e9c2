/*
 * Decides for each command of the main window whether it is enabled and checked. A table ties
 * every command id to its menu text, keys, menu and a small rule function; commandStatus looks up
 * the row, runs its rule over the CommandState it is given and then applies the row's flags. The
 * rules keep nothing between calls, so the answer is only as fresh as the state passed in. A new
 * command needs an id in the header and a row here, with an existing rule or a new one.
 */
#include "ui/frame/CommandRules.h"

// Local
#include "app/MainView.h"

// System
#include <algorithm>

namespace zel::frame {
namespace {

// Gives 0 without a main view, so a rule that asks for at least one item needs no null check of
// its own.
int items(const CommandState& s)
{
    return s.view ? s.view->ItemCount(s.contentKind) : 0;
}

// Also 0 without a view, which turns off the rules that need a selection.
int selected(const CommandState& s)
{
    return s.view ? s.view->SelectedCount(s.contentKind) : 0;
}

// Tests the current content kind against the kinds a command works on.
bool kindIn(const CommandState& s, std::initializer_list<int> kinds)
{
    return std::find(kinds.begin(), kinds.end(), s.contentKind) != kinds.end();
}

// For commands that never carry a check mark.
CommandStatus enabledIf(bool on)
{
    return {on, false};
}

CommandStatus always(int, const CommandState&)
{
    return {true, false};
}

// For a row that must stay in the menu but has nothing to run, such as Find next.
CommandStatus never(int, const CommandState&)
{
    return {false, false};
}

// Commands that only forward to the main view are off without one.
CommandStatus withView(int, const CommandState& s)
{
    return enabledIf(s.view != nullptr);
}

// Depends on the content kind alone; nothing has to be selected.
CommandStatus syncKinds(int, const CommandState& s)
{
    return enabledIf(s.view && kindIn(s, {2, 4}));
}

CommandStatus uploadFullImages(int, const CommandState& s)
{
    // Must come first, because the test for kind 3 calls the view directly. An empty status is
    // disabled and unchecked.
    if (!s.view)
        return {};
    // Kind 2 needs a selection, while kind 3 goes by the number of order images and ignores the
    // selection.
    return enabledIf((s.contentKind == 2 && selected(s) > 0) ||
                     (s.contentKind == 3 && s.view->OrderImageCount() > 0));
}

CommandStatus gridCommand(int id, const CommandState& s)
{
    // The function is tested before the call, since calling an empty std::function throws. With no
    // grid, Cut, Copy and Paste are therefore off.
    return enabledIf(s.gridEnabled && s.gridEnabled(id));
}

CommandStatus copyToGallery(int, const CommandState& s)
{
    // The only rule here that asks for an open database.
    return enabledIf(s.databaseOpen && kindIn(s, {1, 2}) && selected(s) > 0);
}

CommandStatus selectedInLists(int, const CommandState& s)
{
    return enabledIf(kindIn(s, {1, 2, 4}) && selected(s) > 0);
}

CommandStatus itemsInLists(int, const CommandState& s)
{
    return enabledIf(kindIn(s, {1, 2, 4}) && items(s) >= 1);
}

CommandStatus deleteGallery(int, const CommandState& s)
{
    // Looks at the gallery of the left panel, not at the selection; -1 there means none.
    return enabledIf(s.contentKind == 2 && s.panelGallery >= 0);
}

// Stays enabled in every state, and the flag only sets the check mark.
CommandStatus hotSelect(int, const CommandState& s)
{
    return {true, s.hotSelect};
}

CommandStatus find(int, const CommandState& s)
{
    return enabledIf(s.view && s.contentKind == 2);
}

CommandStatus renameOne(int, const CommandState& s)
{
    // Exactly one selected item; for any other number batchRename takes over.
    return enabledIf(kindIn(s, {1, 2}) && selected(s) == 1);
}

// The counterpart of renameOne. With ten items of kind 1, selecting none or three enables this
// command, and selecting one enables Rename instead.
CommandStatus batchRename(int, const CommandState& s)
{
    return enabledIf(kindIn(s, {1, 2}) && items(s) >= 1 && selected(s) != 1);
}

CommandStatus viewCommand(int id, const CommandState& s)
{
    // Both answers come from the view, so without one the command is off and unchecked.
    if (!s.view)
        return {};
    return {s.view->IsViewCommandEnabled(id), s.view->IsViewCommandChecked(id)};
}

CommandStatus sortBy(int id, const CommandState& s)
{
    // The check mark does not depend on the first test: the current sort order stays marked even
    // when the list is empty and the command is disabled. With sortCommand at -1 no order is
    // marked.
    return {kindIn(s, {1, 2}) && items(s) >= 1, s.sortCommand == id};
}

// Enabled under the same conditions as the sort commands, but without a check mark.
CommandStatus sortButton(int, const CommandState& s)
{
    return enabledIf(kindIn(s, {1, 2}) && items(s) >= 1);
}

CommandStatus descending(int, const CommandState& s)
{
    return {true, s.descending};
}

CommandStatus previewProof(int, const CommandState& s)
{
    return {true, s.previewWithProof};
}

CommandStatus folders(int, const CommandState& s)
{
    return {true, s.foldersVisible};
}

CommandStatus preview(int, const CommandState& s)
{
    return {true, s.previewVisible};
}

CommandStatus rotate(int, const CommandState& s)
{
    // Same kinds and selection as copyToGallery, without the need for a database.
    return enabledIf(kindIn(s, {1, 2}) && selected(s) > 0);
}

using M = MenuPlace;

// Handled: true where the main frame has a handler for the command; a row
// without one (Find next) stays disabled.
const std::vector<CommandEntry> kTable = {
    {ID_NEW_GALLERY, "Create &New Gallery...\tCtrl+N", "Ctrl+N", M::Galleries, always, true},
    {ID_BATCH_GALLERIES, "&Batch Gallery Creation...", nullptr, M::Galleries, always, true},
    {ID_CREATE_ROOT, "Create Gallery &Root...", nullptr, M::Galleries, always, true},
    {ID_MOVE_GALLERIES, "&Move Galleries to New Root...", nullptr, M::Galleries, always, true},
    {ID_DELETE_ROOT, "&Delete Gallery Root...", nullptr, M::Galleries, always, true},
    {ID_VISIT_SITE, "Visit Velm&oraNet", nullptr, M::File, always, true},
    {ID_UPLOAD_THUMBNAILS, "&Upload Thumbnails (sync)...", nullptr, M::File, syncKinds, true},
    {ID_UPLOAD_FULL_IMAGES, "Upload Full I&mages", nullptr, M::File, uploadFullImages, true},
    {ID_FILE_PRINT_SETUP, "Print &Setup...", nullptr, M::File, always, true},
    {ID_PRINT_INDEX, "Print &Folder/Gallery Index...", nullptr, M::File, always, true},
    {ID_APP_EXIT, "E&xit\tAlt+F4", nullptr, M::File, always, true},
    {ID_CUT, "Cu&t\tCtrl+X", "Ctrl+X;Shift+Del", M::Edit, gridCommand, true},
    {ID_COPY, "&Copy\tCtrl+C", "Ctrl+C;Ctrl+Ins", M::Edit, gridCommand, true},
    {ID_COPY_TO_GALLERY, "Copy to &Gallery...", nullptr, M::Edit, copyToGallery, true},
    {ID_PASTE, "&Paste\tCtrl+V", "Ctrl+V;Shift+Ins", M::Edit, gridCommand, true},
    {ID_DELETE_SELECTED, "&Delete selected\tDel", "Del", M::Edit, selectedInLists, true},
    {ID_DELETE_GALLERY, "D&elete Gallery", nullptr, M::Edit, deleteGallery, true},
    {ID_SELECT_ALL, "Select A&ll\tCtrl+A", "Ctrl+A", M::Edit, itemsInLists, true},
    {ID_DESELECT_ALL, "De&select All", nullptr, M::Edit, selectedInLists, true},
    {ID_HOT_SELECT, "&Hot Select", nullptr, M::Edit, hotSelect, true},
    {ID_FIND, "&Find...\tCtrl+F", "Ctrl+F", M::Edit, find, true},
    {ID_FIND_NEXT, "Find &next\tF3", nullptr, M::Edit, never, false},
    {ID_RENAME, "&Rename", nullptr, M::Edit, renameOne, true},
    {ID_BATCH_RENAME, "&Batch Rename...", nullptr, M::Edit, batchRename, true},
    {ID_VIEW_GALLERIES, "&Galleries View\tCtrl-G", "Ctrl+G", M::View, viewCommand, true},
    {ID_VIEW_THUMBNAIL, "Thum&bnail\tCtrl-B", "Ctrl+B", M::View, viewCommand, true},
    {ID_VIEW_DETAILS, "&Details    \tCtrl-D", "Ctrl+D", M::View, viewCommand, true},
    {ID_VIEW_TILE, "&Tile        \tCtrl-T", "Ctrl+T", M::View, viewCommand, true},
    {ID_REFRESH, "&Refresh\tF5", "F5", M::View, withView, true},
    {ID_SORT_NAME, "By &Name", nullptr, M::Sort, sortBy, true},
    {ID_SORT_DATE, "By &Date", nullptr, M::Sort, sortBy, true},
    {ID_SORT_SIZE, "By Disk &Size", nullptr, M::Sort, sortBy, true},
    {ID_DESCENDING, "D&escending", nullptr, M::Sort, descending, true},
    {ID_UPLOAD_REPORT, "&View Upload Report...", nullptr, M::View, always, true},
    {ID_PREVIEW_PROOF, "Preview with &proof", nullptr, M::View, previewProof, true},
    {ID_IMAGE_VIEWER, "&Image Viewer...", nullptr, M::Options, always, true},
    {ID_PREFERENCES, "Pre&ferences...", nullptr, M::Options, always, true},
    {ID_USER_SETTINGS, "Velmora &User Settings...", nullptr, M::Options, always, true},
    {ID_CONFIGURE_AF, "Configure &Autofulfillment", nullptr, M::Options, always, true},
    {ID_TOGGLE_FOLDERS, "&Folders/Haldorin", nullptr, M::Window, folders, true},
    {ID_TOGGLE_PREVIEW, "&Preview", nullptr, M::Window, preview, true},
    {ID_QUICK_START, "&Quick Start Guide", nullptr, M::Help, always, true},
    {ID_HELP_FINDER, "&Help Topics", "F1", M::Help, always, true},
    {ID_APP_ABOUT, "&About HALDORIN...", nullptr, M::Help, always, true},
    {ID_SORT_BUTTON, nullptr, nullptr, M::None, sortButton, true},
    {ID_SETTINGS, nullptr, "Ctrl+Alt+W", M::None, always, true},
    {ID_TIMEOUTS, nullptr, "Ctrl+Alt+T", M::None, always, true},
    {ID_FTP_SETTINGS, nullptr, "Ctrl+Alt+F", M::None, always, true},
    {ID_RENAME_KEY, nullptr, "F2", M::None, withView, true},
    {ID_ROTATE_CCW, nullptr, nullptr, M::None, rotate, true},
    {ID_ROTATE_CW, nullptr, nullptr, M::None, rotate, true},
    {ID_SETUP, nullptr, nullptr, M::None, always, true},
    {ID_GALLERY_SETTINGS, nullptr, nullptr, M::None, always, true},
    {ID_ATTACH_SKIN, nullptr, nullptr, M::None, always, true},
    {ID_STOP_PROCESSING, nullptr, nullptr, M::None, always, true},
    // Accelerators with no handler: their keys are taken and nothing happens.
    {32796, nullptr, "Alt+C", M::None, always, false, true},
    {57601, nullptr, "Ctrl+O", M::None, always, false, true},
    {57603, nullptr, "Ctrl+S", M::None, always, false, true},
    {57607, nullptr, "Ctrl+P", M::None, always, false, true},
    {57643, nullptr, "Ctrl+Z;Alt+Backspace", M::None, always, false, true},
    {57669, nullptr, "Shift+F1", M::None, always, false, true},
    {57680, nullptr, "F6", M::None, always, false, true},
    {57681, nullptr, "Shift+F6", M::None, always, false, true},
};

} // namespace

// The table is filled during static initialization, so it must not be read from the static
// initializers of other source files.
const std::vector<CommandEntry>& commandTable()
{
    return kTable;
}

// Returns null for an unknown id. The pointer leads into the constant table, so it stays valid and
// the caller must not delete it.
const CommandEntry* findCommand(int id)
{
    // The first match wins, so a second row with the same id would never be reached.
    const auto it =
        std::find_if(kTable.begin(), kTable.end(), [id](const CommandEntry& e) { return e.id == id; });
    return it == kTable.end() ? nullptr : &*it;
}

CommandStatus commandStatus(int id, const CommandState& state)
{
    const CommandEntry* entry = findCommand(id);
    // An id outside the table is reported as disabled and unchecked.
    if (!entry)
        return {};
    // Has to precede the handled test, because swallow rows are also marked as not handled and
    // would end up disabled. Ctrl+S (57603) returns here as enabled, which keeps its key taken.
    if (entry->swallow)
        return {true, false};
    // The rule is called without a null check, so every row must name one.
    CommandStatus status = entry->rule(id, state);
    // Overrides only the enabled half; a check mark set by the rule is kept.
    if (!entry->handled)
        status.enabled = false;
    return status;
}

} // namespace zel::frame
