#pragma once

// System
#include <functional>

class QDialog;
class QHBoxLayout;

// The row of OK and Cancel at the foot of a dialog, at its right: OK is the
// default button, the buttons carry their old ids as object names ("1" OK,
// "2" Cancel), Cancel rejects the dialog and OK runs `onOK` (without one it
// accepts the dialog). Returns the row for the caller to place.
QHBoxLayout* OkCancelRow(QDialog* dialog, std::function<void()> onOK = {});
