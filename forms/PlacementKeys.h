#pragma once

#include <QString>

// Where each window keeps its placement in the settings store; the test helpers read and
// write the same keys.
inline const QString kUnit1PlacementKey = QStringLiteral("SOFTWARE\\VEK\\QUILLMAR\\UNIT1");
inline const QString kAboutmanPlacementKey = QStringLiteral("SOFTWARE\\VEK\\QUILLMAR\\Aboutman");
