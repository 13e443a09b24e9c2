#pragma once

// Qt
#include <QString>

// System
#include <functional>
#include <vector>

class IMainView;

namespace zel::frame {

// The application's command ids: menu 128, the accelerators of resource 128,
// the tool bar and the keys-only commands.
enum CommandId : int {
    ID_APP_EXIT = 57665,
    ID_APP_ABOUT = 57664,
    ID_HELP_FINDER = 57670,
    ID_FILE_PRINT_SETUP = 57606,
    ID_CUT = 57635,
    ID_COPY = 57634,
    ID_PASTE = 57637,
    ID_NEW_GALLERY = 32792,
    ID_BATCH_GALLERIES = 33067,
    ID_CREATE_ROOT = 33064,
    ID_MOVE_GALLERIES = 33065,
    ID_DELETE_ROOT = 33066,
    ID_VISIT_SITE = 33008,
    ID_UPLOAD_THUMBNAILS = 32867,
    ID_UPLOAD_FULL_IMAGES = 32885,
    ID_PRINT_INDEX = 33029,
    ID_COPY_TO_GALLERY = 32797,
    ID_DELETE_SELECTED = 32846,
    ID_DELETE_GALLERY = 32884,
    ID_SELECT_ALL = 32855,
    ID_DESELECT_ALL = 32856,
    ID_HOT_SELECT = 33080,
    ID_FIND = 32854,
    ID_FIND_NEXT = 33024,
    ID_RENAME = 32843,
    ID_BATCH_RENAME = 32866,
    ID_VIEW_GALLERIES = 33068,
    ID_VIEW_THUMBNAIL = 33081,
    ID_VIEW_DETAILS = 33028,
    ID_VIEW_TILE = 33079,
    ID_REFRESH = 33031,
    ID_SORT_NAME = 32859,
    ID_SORT_DATE = 32861,
    ID_SORT_SIZE = 32862,
    ID_DESCENDING = 33025,
    ID_UPLOAD_REPORT = 33090,
    ID_PREVIEW_PROOF = 33034,
    ID_IMAGE_VIEWER = 33027,
    ID_PREFERENCES = 33069,
    ID_USER_SETTINGS = 33026,
    ID_CONFIGURE_AF = 33089,
    ID_TOGGLE_FOLDERS = 32780,
    ID_TOGGLE_PREVIEW = 32779,
    ID_QUICK_START = 33083,
    ID_SORT_BUTTON = 32852,
    ID_SETTINGS = 32969,
    ID_TIMEOUTS = 33084,
    ID_FTP_SETTINGS = 33091,
    ID_RENAME_KEY = 33085,
    ID_ROTATE_CCW = 32844,
    ID_ROTATE_CW = 32845,
    ID_SETUP = 32858,
    ID_GALLERY_SETTINGS = 33035,
    ID_ATTACH_SKIN = 33032,
    ID_STOP_PROCESSING = 32863,
};

// What the update rules read, taken fresh each time they run: the
// application's flags, the main view (null while there is none), the left
// panel's current gallery and the focused grid's own rule.
struct CommandState
{
    int contentKind = 1;
    const IMainView* view = nullptr;
    bool databaseOpen = false;
    int panelGallery = -1;
    bool hotSelect = false;
    bool descending = false;
    bool previewWithProof = false;
    int sortCommand = -1;
    bool foldersVisible = false;
    bool previewVisible = false;
    // The focused grid's answer for Cut, Copy and Paste; empty with no grid.
    std::function<bool(int)> gridEnabled;
};

struct CommandStatus
{
    bool enabled = false;
    bool checked = false;
    bool operator==(const CommandStatus&) const = default;
};

using CommandRule = CommandStatus (*)(int id, const CommandState&);

// The popups of menu 128 an item sits in; None for keys, tool bar and
// posted commands.
enum class MenuPlace { None, Galleries, File, Edit, View, Sort, Options, Window, Help };

// One row of the command table. A row without a handler is disabled by the
// table. `swallow` rows are accelerators with no handler at all: their keys
// are taken and do nothing.
struct CommandEntry
{
    int id;
    const char* text; // the menu text, null for rows that are not in the menu
    const char* keys; // QKeySequence texts separated by ';', null for none
    MenuPlace place;
    CommandRule rule;
    bool handled;
    bool swallow = false;
};

// Every command of the main window, once each, in menu order.
const std::vector<CommandEntry>& commandTable();
const CommandEntry* findCommand(int id);

// The rule of a command over a state, with the table's own verdict: a row
// with no handler is disabled, a swallowing row is enabled.
CommandStatus commandStatus(int id, const CommandState& state);

} // namespace zel::frame
