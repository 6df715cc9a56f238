// Must not compile: the non-visual components may not reach the widget toolkit.
#include "components/vekfileio.h"
#include <QWidget>

int probe() {
    return sizeof(QWidget) + sizeof(TVekFileDump);
}
