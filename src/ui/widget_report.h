// A plain-text description of the control window, for checking the interface from outside.
#pragma once

class ControlWindow;

/// When ORV_WIDGET_REPORT names a file, appends to it the moment, the control window and its
/// widgets in creation order (geometry, labels, ranges, steps, values, looks), the menu with
/// its shortcuts, the image view and the current settings. Does nothing otherwise.
void writeWidgetReport(const ControlWindow& controls, const char* moment);
