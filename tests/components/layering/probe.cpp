// Must not compile: the non-visual components may not reach the widget toolkit.
#include <QWidget>
#include "vekfileio.h"

int probe() { return sizeof(QWidget) + sizeof(TVekFileDump); }
