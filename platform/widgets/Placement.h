#pragma once

#include <QString>

class QWidget;

// A window's edges and outer size, kept under a key of the settings store as the 32-bit
// integers "Top", "Left", "Width" and "Height": in the user's own store, or for the
// machine-wide store's owner in that one, which every user without a placement of their own
// then sees. Failures are silent.
void LoadPlacement(QWidget* window, const QString& key);
void SavePlacement(QWidget* window, const QString& key);
