#include "platform/core/UserState.h"

#include "platform/core/UserState_p.h"

#include <QByteArray>
#include <QChar>

namespace {

// Controls (C0, DEL and C1) and the line and paragraph separators: anything that may break
// or steer the single line that is kept.
bool hasControl(const QString& text) {
    for (const QChar c : text) {
        const QChar::Category k = c.category();
        if (k == QChar::Other_Control || k == QChar::Separator_Line ||
            k == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

} // namespace

QString ReadUserState(const QString& name) {
    QString text = QString::fromUtf8(readUserStateFile(name));
    if (text.endsWith(u'\n')) text.chop(1);
    return hasControl(text) ? QString() : text;
}

void WriteUserState(const QString& name, const QString& value) {
    if (hasControl(value)) return;
    writeUserStateFile(name, value.toUtf8() + '\n');
}
