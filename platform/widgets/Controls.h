#pragma once

#include <memory>
#include <QLabel>
#include <QObject>
#include <QRect>
#include <QStatusBar>
#include <QString>
#include <QWidget>

class QFileDialog;

// Sets a control's font to a character height in pixels, as the forms were designed; a form
// description can only say points.
void SetFontPixelHeight(QWidget* control, int pixels);

// A tab control without tabs: only its frame is seen; it takes the focus like a control.
class TTabControl : public QWidget {
    Q_OBJECT
public:
    explicit TTabControl(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A status bar with one panel of fixed width, which may reach past the window's edge. The
// panel holds its whole text, and draws what does not fit in the part that is seen elided in
// the middle of its folders, so that a file name stays whole; the whole text is its tooltip
// and its description for a screen reader.
class TStatusBar : public QStatusBar {
    Q_OBJECT
    Q_PROPERTY(int PanelWidth READ PanelWidth WRITE SetPanelWidth)
public:
    explicit TStatusBar(QWidget* parent = nullptr);
    QString PanelText() const { return panel_->text(); }
    void SetPanelText(const QString& text);
    // The panel's text as it is drawn.
    QString ShownText() const;
    int PanelWidth() const { return panelWidth_; }
    void SetPanelWidth(int width);
    QLabel* Panel() const { return panel_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePanel();
    // Where the panel's text may go, in the panel's own coordinates: up to the window's edge
    // or the size grip.
    QRect textArea() const;
    QLabel* panel_;
    int panelWidth_ = 0; // as the form file sets it
};

// The open dialog: Qt's own file dialog (on Windows the system's), with a FileName that
// stays as set when the user cancels. Each run gets a fresh dialog, so nothing selected in an
// earlier run can replace the name being typed. It starts in the folder of the file last
// opened with it, remembered for the user across runs (on Windows the first time in the
// user's documents); Qt's side bar also offers the user's home and a Wine prefix's drive_c,
// where the saves of a game run through Wine live.
class TOpenDialog : public QObject {
    Q_OBJECT
public:
    TOpenDialog(QWidget* owner, const QString& filterName, const QString& patterns);
    QString FileName() const { return fileName_; }
    void SetFileName(const QString& name) { fileName_ = name; }
    // Runs the dialog modally; true when the user chose a file.
    bool Execute();
    // The file was opened: the next dialog, in this run or a later one, starts in its folder.
    void Remember(const QString& file);

private:
    std::unique_ptr<QFileDialog> createDialog() const;

    QWidget* owner_;
    QString filter_;
    QString folder_;
    QString fileName_;
};
