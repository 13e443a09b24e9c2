#pragma once

// Local
#include "controls/draw/Draw.h"

class QPainter;
class QWidget;

// Kinds and states of the old frame-control call, with their numbers.
enum FrameControlType : unsigned { DFC_CAPTION = 1, DFC_MENU = 2, DFC_SCROLL = 3, DFC_BUTTON = 4, DFC_POPUPMENU = 5 };
enum FrameControlState : unsigned {
    DFCS_BUTTONCHECK = 0x0000,
    DFCS_BUTTONRADIOIMAGE = 0x0001,
    DFCS_BUTTONRADIOMASK = 0x0002,
    DFCS_BUTTONRADIO = 0x0004,
    DFCS_BUTTON3STATE = 0x0008,
    DFCS_BUTTONPUSH = 0x0010,
    DFCS_SCROLLUP = 0x0000,
    DFCS_SCROLLDOWN = 0x0001,
    DFCS_SCROLLLEFT = 0x0002,
    DFCS_SCROLLRIGHT = 0x0003,
    DFCS_SCROLLCOMBOBOX = 0x0005,
    DFCS_SCROLLSIZEGRIP = 0x0008,
    DFCS_INACTIVE = 0x0100,
    DFCS_PUSHED = 0x0200,
    DFCS_CHECKED = 0x0400,
    DFCS_TRANSPARENT = 0x0800,
    DFCS_HOT = 0x1000,
    DFCS_FLAT = 0x4000,
    DFCS_MONO = 0x8000,
};

namespace zel::draw {

// Draws a push button, check box, radio button or scroll arrow in the
// rectangle (exclusive edges) through the application style. A check box
// or radio button in a rectangle wider than high is drawn at the style's
// indicator size, at the left and vertically centred. False for a kind the
// style has no picture of.
bool drawFrameControl(QPainter& painter, const RECT& rect, unsigned type, unsigned state,
                      const QWidget* widget = nullptr);

// The part of the rectangle that drawFrameControl paints: the indicator of
// a check box or radio button wider than high, else the whole rectangle.
RECT frameControlRect(const RECT& rect, unsigned type, unsigned state, const QWidget* widget = nullptr);

// The old horizontal scroll-bar height metric: the style's bar extent.
int scrollBarExtent(const QWidget* widget = nullptr);

} // namespace zel::draw
