#include "platform/widgets/Controls.h"

#include "platform/core/UserState.h"

#include <functional>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QSizeGrip>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QUrl>
#include <utility>

void SetFontPixelHeight(QWidget* control, int pixels) {
    QFont font = control->font();
    font.setPixelSize(pixels);
    control->setFont(font);
}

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

namespace {

// FILE with as many characters left out of the middle of its folders as it takes to fit into
// WIDTH, its name kept whole; a name that does not fit on its own is cut in its middle.
QString elidePath(const QString& file, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(file) <= width) return file;
    const qsizetype slash = QDir::fromNativeSeparators(file).lastIndexOf(u'/');
    const QString name = file.mid(slash + 1);
    const int room = width - metrics.horizontalAdvance(name);
    if (slash < 0 || room < 0) return metrics.elidedText(file, Qt::ElideMiddle, width);
    return metrics.elidedText(file.left(slash + 1), Qt::ElideMiddle, room) + name;
}

// The panel draws the text its bar lets it show; its text stays whole.
class StatusPanel : public QLabel {
public:
    StatusPanel(TStatusBar* bar, std::function<QRect()> area)
        : QLabel(bar), bar_(bar), area_(std::move(area)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        drawFrame(&painter);
        style()->drawItemText(&painter, area_(), Qt::AlignLeft | Qt::AlignVCenter, palette(),
                              isEnabled(), bar_->ShownText(), foregroundRole());
    }

private:
    TStatusBar* bar_;
    std::function<QRect()> area_;
};

} // namespace

TStatusBar::TStatusBar(QWidget* parent)
    : QStatusBar(parent), panel_(new StatusPanel(this, [this] { return textArea(); })) {
    panel_->setObjectName(QStringLiteral("Panel0"));
    panel_->setFrameShape(QFrame::Panel);
    panel_->setFrameShadow(QFrame::Sunken);
    panel_->setTextFormat(Qt::PlainText);
    panel_->setIndent(2);
    setSizeGripEnabled(true);
}

void TStatusBar::SetPanelText(const QString& text) {
    panel_->setText(text);
    panel_->setToolTip(text);
    panel_->setAccessibleDescription(text);
}

QRect TStatusBar::textArea() const {
    QRect area = panel_->contentsRect().adjusted(panel_->indent(), 0, 0, 0);
    int right = width();
    if (auto* grip = findChild<QSizeGrip*>(); grip && grip->isVisible()) right = grip->x();
    area.setRight(qMin(area.right(), right - panel_->x() - 1));
    return area;
}

QString TStatusBar::ShownText() const {
    return elidePath(panel_->text(), panel_->fontMetrics(), qMax(0, textArea().width()));
}

void TStatusBar::SetPanelWidth(int width) {
    panelWidth_ = width;
    placePanel();
}

void TStatusBar::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    placePanel();
}

// The panel is not in the bar's layout, so the wide panel neither widens the window nor
// moves the grip; the grip stays on top of it.
void TStatusBar::placePanel() {
    panel_->setGeometry(0, 2, panelWidth_, qMax(0, height() - 2));
    if (auto* grip = findChild<QSizeGrip*>()) grip->raise();
    panel_->update(); // what fits has changed
}

namespace {
const QString kLastFolder = QStringLiteral("last-folder");
}

TOpenDialog::TOpenDialog(QWidget* owner, const QString& filterName, const QString& patterns)
    : QObject(owner), owner_(owner),
      filter_(filterName + QStringLiteral(" (") + patterns + QStringLiteral(")")) {
    folder_ = ReadUserFolder(kLastFolder);
}

void TOpenDialog::Remember(const QString& file) {
    const QString folder = QFileInfo(file).absolutePath();
    if (folder == folder_ && !folder_.isEmpty()) return;
    folder_ = folder;
    WriteUserState(kLastFolder, folder_);
}

std::unique_ptr<QFileDialog> TOpenDialog::createDialog() const {
    auto dialog = std::make_unique<QFileDialog>(owner_);
    dialog->setObjectName(QStringLiteral("OpenDialog"));
    // Any typed name comes back, existing or not.
#ifdef Q_OS_WIN
    // The system's own dialog, as every Windows program's, in the system's language; the
    // first time in the user's documents, not in the folder the program was started in.
    dialog->setOptions(QFileDialog::HideNameFilterDetails);
    // The caption Qt's own dialog gives itself; the system's would be left without one.
    dialog->setWindowTitle(QFileDialog::tr("Open"));
    const QString folder = folder_.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                               : folder_;
#else
    // Qt's own dialog: a plain file-name box and the same behaviour on every desktop.
    dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    const QString& folder = folder_;
#endif
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(filter_);
    dialog->setWindowModality(Qt::ApplicationModal);
    if (!folder.isEmpty()) dialog->setDirectory(folder);
    QList<QUrl> places = dialog->sidebarUrls();
    const QString wine = qEnvironmentVariable("WINEPREFIX", QDir::homePath() + "/.wine");
    for (const QString& place : {wine + QStringLiteral("/drive_c"), QDir::homePath()}) {
        const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(place));
        if (QFileInfo(place).isDir() && !places.contains(url)) places << url;
    }
    dialog->setSidebarUrls(places);
    return dialog;
}

bool TOpenDialog::Execute() {
    std::unique_ptr<QFileDialog> dialog = createDialog();
    if (!fileName_.isEmpty()) dialog->selectFile(fileName_);
    const bool chosen = dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
    if (chosen) fileName_ = dialog->selectedFiles().constFirst();
    return chosen;
}
