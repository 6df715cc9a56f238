#pragma once

#include <QString>

class QWidget;

// A window's edges and outer size, kept machine-wide under a key of the settings store as
// the 32-bit integers "Top", "Left", "Width" and "Height". Failures are silent.
void LoadPlacement(QWidget* window, const QString& key);
void SavePlacement(QWidget* window, const QString& key);
