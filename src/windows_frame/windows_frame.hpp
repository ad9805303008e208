// Platform tweaks of the main window's frame. The Windows behaviour sits behind _WIN32; elsewhere the
// same calls do the nearest portable thing.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include <QIcon>
#include <QString>
#include <QWindow>

#include "base/base.hpp"

namespace vx::windows_frame {

// The program's icon: from the executable's icon resource 1 on Windows, else from the resources.
// Null when it cannot be loaded.
QIcon load_program_icon();

// Gives the main window the program's icon (caption and taskbar) and an opaque surface.
void set_window_icon(QWindow& window, const QIcon& icon);

// Schedules the frame tweaks on the event loop (the subclass that drops WM_SETREDRAW and the caption
// icon at the window's DPI); fails when they cannot be scheduled.
Result<void, QString> install(QWindow& window);

// Dots per inch for a scale factor: scale x 96 rounded, halves away from zero, within 0 … 2^32 - 1.
std::uint32_t dpi_for_scale(float scale);

// Loads the small caption icon for the scale factor and gives it to the window (Windows); elsewhere
// the window keeps the icon it has.
void set_caption_icon(QWindow& window, float scale);

// The native window's client area in physical pixels; none where it cannot be read (and off Windows).
std::optional<std::pair<int, int>> client_size(QWindow& window);

#ifdef _WIN32
// Subclasses the window with frame_proc; reports a failure on standard error.
void configure_frame(void* hwnd);
#endif

}  // namespace vx::windows_frame
