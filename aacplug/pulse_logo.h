// The logo of the Dolby Pulse choices: bitmap 108 of the plug-in's resources, prepared
// once per process for alpha blending and shared by every panel.
#pragma once

#include "win32/win32.h"

constexpr int PulseLogoBitmapId = 108;

struct PulseLogoBitmap {
    HBITMAP bitmap;  // null until a load has succeeded
    LONG width;
    LONG height;
};

extern PulseLogoBitmap PulseLogo;

// Loads bitmap 108 and premultiplies its colours by its alpha, unless a load has already
// succeeded; window is the dialog whose display context it uses. A failed load leaves
// PulseLogo empty, so the next panel tries again.
void LoadPulseLogo(HWND window);

// Paints the window (BeginPaint: its background erased when due, the window validated)
// and blends the logo into the lower left corner of its client area, 8 pixels in from
// the left and bottom edges, when it is loaded. Without a loaded logo it leaves the
// painting to the caller's default handling.
void PaintPulseLogo(HWND window);
