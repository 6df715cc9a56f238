#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

class QLineEdit;

// A line edit as a screen reader takes it: its text as shown, as one run without attributes
// (Qt's own interface gives every offset a run of no length, and a reader that joins the runs
// loses the last character), its caret and selection, the characters' places, and edits made
// as typing makes them. Named and described as any widget: by its buddy label.
class LineEditInterface : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
public:
    explicit LineEditInterface(QLineEdit* edit);

    // A factory for QAccessible::installFactory: every line edit but a spin box's own, which
    // Qt leaves to the spin box.
    static QAccessibleInterface* create(const QString& className, QObject* object);

    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    QLineEdit* edit() const;
    QString shown() const;
    // The character's box in the edit's own coordinates; empty outside the text.
    QRect localRect(int offset) const;
    // Where the caret moves from before the character to after it: the character's middle.
    int middleOf(int offset) const;
};
