#include "platform/widgets/LineEditInterface.h"

#include <QFontMetrics>
#include <QLatin1String>
#include <QLineEdit>
#include <QObject>
#include <QtGlobal>
#include <QVariant>

LineEditInterface::LineEditInterface(QLineEdit* edit)
    : QAccessibleWidget(edit, QAccessible::EditableText) {}

QAccessibleInterface* LineEditInterface::create(const QString& className, QObject* object) {
    if (className != QLatin1String("QLineEdit") || !object) return nullptr;
    auto* edit = qobject_cast<QLineEdit*>(object);
    if (!edit || edit->objectName() == QLatin1String("qt_spinbox_lineedit")) return nullptr;
    return new LineEditInterface(edit);
}

QLineEdit* LineEditInterface::edit() const {
    return static_cast<QLineEdit*>(widget());
}

// What the box shows: a password's mask, nothing for a box that echoes nothing. The caret's
// positions count these characters.
QString LineEditInterface::shown() const {
    return edit()->displayText();
}

QAccessible::State LineEditInterface::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = edit()->isReadOnly();
    state.editable = !state.readOnly;
    state.passwordEdit = edit()->echoMode() != QLineEdit::Normal;
    state.selectableText = true;
    return state;
}

QString LineEditInterface::text(QAccessible::Text t) const {
    if (t == QAccessible::Value) return shown();
    QString own = QAccessibleWidget::text(t);
    if (t == QAccessible::Description && own.isEmpty()) return edit()->placeholderText();
    return own;
}

void LineEditInterface::setText(QAccessible::Text t, const QString& text) {
    if (t == QAccessible::Value)
        replaceText(0, characterCount(), text);
    else
        QAccessibleWidget::setText(t, text);
}

void* LineEditInterface::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

// A line edit has one selection at most.
void LineEditInterface::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !edit()->hasSelectedText()) return;
    *startOffset = edit()->selectionStart();
    *endOffset = edit()->selectionEnd();
}

int LineEditInterface::selectionCount() const {
    return edit()->hasSelectedText() ? 1 : 0;
}

void LineEditInterface::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void LineEditInterface::removeSelection(int selectionIndex) {
    if (selectionIndex == 0) edit()->deselect();
}

void LineEditInterface::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0) return;
    const int count = characterCount();
    startOffset = qBound(0, startOffset, count);
    endOffset = qBound(0, endOffset, count);
    edit()->setSelection(startOffset, endOffset - startOffset);
}

int LineEditInterface::cursorPosition() const {
    return edit()->cursorPosition();
}

void LineEditInterface::setCursorPosition(int position) {
    edit()->setCursorPosition(position);
}

QString LineEditInterface::text(int startOffset, int endOffset) const {
    const QString all = shown();
    startOffset = qBound(0, startOffset, int(all.size()));
    endOffset = qBound(startOffset, endOffset, int(all.size()));
    return all.mid(startOffset, endOffset - startOffset);
}

int LineEditInterface::characterCount() const {
    return int(shown().size());
}

// The caret's position at a point is the one nearest to it, so it moves past a character at
// the character's middle, wherever the text is scrolled to or aligned. Searched over a reach
// wide enough for the text scrolled out on either side.
int LineEditInterface::middleOf(int offset) const {
    QLineEdit* e = edit();
    const int y = e->height() / 2;
    const int reach = e->width() + e->fontMetrics().horizontalAdvance(shown()) + 1;
    const bool rightToLeft =
        e->cursorPositionAt(QPoint(-reach, y)) > e->cursorPositionAt(QPoint(reach, y));
    int low = -reach;
    int high = reach;
    while (low < high) {
        const int x = low + (high - low) / 2;
        const int at = e->cursorPositionAt(QPoint(x, y));
        if (rightToLeft ? at <= offset : at > offset)
            high = x;
        else
            low = x + 1;
    }
    return low;
}

QRect LineEditInterface::localRect(int offset) const {
    if (offset < 0 || offset >= characterCount()) return QRect();
    const QFontMetrics metrics = edit()->fontMetrics();
    const int width = metrics.horizontalAdvance(shown().mid(offset, 1));
    // The caret spans the text's line.
    const int top = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect().top();
    return QRect(middleOf(offset) - width / 2, top, width, metrics.height());
}

QRect LineEditInterface::characterRect(int offset) const {
    const QRect rect = localRect(offset);
    return rect.isNull() ? rect : rect.translated(edit()->mapToGlobal(QPoint(0, 0)));
}

// The character under the point, or the nearest one to it inside the box; none outside.
int LineEditInterface::offsetAtPoint(const QPoint& point) const {
    QLineEdit* e = edit();
    const QPoint local = e->mapFromGlobal(point);
    const int count = characterCount();
    if (count == 0 || !e->rect().contains(local)) return -1;
    const int at = e->cursorPositionAt(local);
    if (at < count) {
        const QRect rect = localRect(at);
        if (local.x() >= rect.left() && local.x() <= rect.right()) return at;
    }
    return at > 0 ? at - 1 : 0;
}

// The box scrolls only to show its caret: the caret goes to the end, then to the start.
void LineEditInterface::scrollToSubstring(int startIndex, int endIndex) {
    edit()->setCursorPosition(endIndex);
    edit()->setCursorPosition(startIndex);
}

// The whole text is one run without attributes, the end included.
QString LineEditInterface::attributes(int offset, int* startOffset, int* endOffset) const {
    const int count = characterCount();
    if (offset < 0 || offset > count) {
        *startOffset = *endOffset = -1;
    } else {
        *startOffset = 0;
        *endOffset = count;
    }
    return QString();
}

void LineEditInterface::deleteText(int startOffset, int endOffset) {
    replaceText(startOffset, endOffset, QString());
}

void LineEditInterface::insertText(int offset, const QString& text) {
    replaceText(offset, offset, text);
}

// As typing over a selection: a read-only box refuses it, the box's validator and maximum
// length hold, and it can be undone.
void LineEditInterface::replaceText(int startOffset, int endOffset, const QString& text) {
    QLineEdit* e = edit();
    if (e->isReadOnly()) return;
    const int count = characterCount();
    startOffset = qBound(0, startOffset, count);
    endOffset = qBound(startOffset, endOffset, count);
    e->setSelection(startOffset, endOffset - startOffset);
    e->insert(text);
}
