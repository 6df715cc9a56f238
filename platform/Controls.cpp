#include "Controls.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPainter>
#include <QSizeGrip>
#include <QStyleOptionTabWidgetFrame>

TTabControl::TTabControl(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

void TTabControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionTabWidgetFrame option;
    option.initFrom(this);
    option.rect = rect();
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, this);
}

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent), panel_(new QLabel(this)) {
    panel_->setObjectName(QStringLiteral("Panel0"));
    panel_->setFrameShape(QFrame::Panel);
    panel_->setFrameShadow(QFrame::Sunken);
    panel_->setTextFormat(Qt::PlainText);
    panel_->setIndent(2);
    // Not in the bar's layout, so the wide panel neither widens the window nor moves the
    // grip; the grip stays on top of it.
    if (auto* grip = findChild<QSizeGrip*>())
        panel_->stackUnder(grip);
    setSizeGripEnabled(true);
}

void TStatusBar::SetPanelWidth(int width) {
    panelWidth_ = width;
    placePanel();
}

void TStatusBar::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    placePanel();
}

void TStatusBar::placePanel() {
    panel_->setGeometry(0, 2, panelWidth_, qMax(0, height() - 2));
    if (auto* grip = findChild<QSizeGrip*>())
        grip->raise();
}

TOpenDialog::TOpenDialog(QWidget* owner, const QString& filterName, const QString& patterns)
    : QObject(owner), dialog_(new QFileDialog(owner)) {
    dialog_->setObjectName(QStringLiteral("OpenDialog"));
    // Qt's own dialog: a plain file-name box and the same behaviour on every desktop. Any
    // typed name comes back, existing or not.
    dialog_->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog_->setAcceptMode(QFileDialog::AcceptOpen);
    dialog_->setFileMode(QFileDialog::AnyFile);
    dialog_->setNameFilter(filterName + QStringLiteral(" (") + patterns + QStringLiteral(")"));
    dialog_->setWindowModality(Qt::ApplicationModal);
}

bool TOpenDialog::Execute() {
    if (fileName_.isEmpty()) {
        if (auto* edit = dialog_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            edit->clear();
    } else {
        dialog_->selectFile(fileName_);
    }
    if (dialog_->exec() != QDialog::Accepted || dialog_->selectedFiles().isEmpty())
        return false;
    fileName_ = dialog_->selectedFiles().constFirst();
    return true;
}
