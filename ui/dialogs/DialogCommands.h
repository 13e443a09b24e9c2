#pragma once

class CZELApp;
class QWidget;

// The application's commands that open the settings, preferences, gallery
// settings, about, find and auto-fulfilment dialogs, with what each does
// after OK. Each runs its dialog modally over `parent`.
namespace zel::dialogs {

// Settings: the edited copy replaces the application's settings, which are
// saved; the dialogs' colours, the left panel's colours and the main window
// follow.
void runSettingsCommand(CZELApp& app, QWidget* parent);
// Preferences: logging (the log mode follows, and the viewer starts at 2),
// the age of old logs, the tile size (the tile view reloads) and the
// large-thumbnail size.
void runPreferencesCommand(CZELApp& app, QWidget* parent);
// The galleries folder and the database file, shown only.
void runGallerySettingsCommand(CZELApp& app, QWidget* parent);
void runAboutCommand(CZELApp& app, QWidget* parent);
// Find over the open catalogue; a chosen hit in a loaded gallery becomes the
// current gallery with its image focused. True when it did.
bool runFindCommand(CZELApp& app, QWidget* parent);
// Auto-fulfilment settings: after OK the five values become the
// application's and are saved; with perform-now chosen the main frame starts
// a run one second later. Cancel changes nothing.
void runAutoFulfilmentSettings(CZELApp& app, QWidget* parent);

} // namespace zel::dialogs
