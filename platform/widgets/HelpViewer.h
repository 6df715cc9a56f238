#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QTextBrowser;

// The program's help viewer: one window, not modal, that shows an HTML help file at the
// topic marked with a context number (<a name="context-N">). It, not its caller, says so
// when the file cannot be read.
class THelpViewer : public QWidget {
    Q_OBJECT
public:
    static void Show(const QString& file, int context);
    // The open viewer, if any.
    static THelpViewer* Instance();

    QString File() const { return file_; }
    int Context() const { return context_; }
    QTextBrowser* Browser() const { return browser_; }

private:
    THelpViewer();
    void open(const QString& file, int context);

    QTextBrowser* browser_;
    QString file_;
    int context_ = 0;
    static QPointer<THelpViewer> instance_;
};
