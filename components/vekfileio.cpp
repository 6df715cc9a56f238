#include "components/vekfileio.h"

#include "platform/core/Exception.h"
#include "platform/core/FileHandle.h"
#include <cstddef>

namespace {

const qint64 kMaxImage = 2147483647;

QString openText(const QString& name) {
    return QStringLiteral("ﾌｧｲﾙ %1 は開けません").arg(name);
}
QString createText(const QString& name) {
    return QStringLiteral("ﾌｧｲﾙ %1 を作成できません").arg(name);
}
QString memoryText() {
    return QStringLiteral("ﾒﾓﾘｽﾄﾘｰﾑの拡大中にﾒﾓﾘが足りなくなりました");
}
QString readText() {
    return QStringLiteral("ｽﾄﾘｰﾑからの読み込みｴﾗｰ");
}
QString writeText() {
    return QStringLiteral("ｽﾄﾘｰﾑへの書き込みｴﾗｰ");
}

// Offset plus distance wraps like the 32-bit arithmetic that the positions are defined in.
qint64 position(qint32 offset, qint32 distance) {
    return qint32(quint32(offset) + quint32(distance));
}

} // namespace

TVekFileDump::TVekFileDump(QObject* owner) : QObject(owner) {}

TVekFileDump::~TVekFileDump() = default;

quint32 TVekFileDump::read(qint32 distance, int width) const {
    const qint64 pos = position(FOffset, distance);
    const qint64 size = qint64(memory_.Size());
    quint32 value = 0;
    if (pos < 0 || pos >= size) return 0; // bytes outside the image read as 0
    const qint64 available = qMin<qint64>(width, size - pos);
    for (qint64 i = 0; i < available; ++i)
        value |= quint32(quint8(memory_.Data()[pos + i])) << (8 * i);
    return value;
}

void TVekFileDump::write(quint32 value, qint32 distance, int width) {
    try {
        const qint64 pos = position(FOffset, distance);
        if (pos < 0) return;
        if (pos + width > qint64(memory_.Size())) {
            // Past the end the memory was never written, so the gap reads as 0.
            if (pos + width > kMaxImage || !memory_.Resize(size_t(pos + width)))
                throw Exception(memoryText());
        }
        for (int i = 0; i < width; ++i)
            memory_.Data()[pos + i] = char(quint8(value >> (8 * i)));
    } catch (const Exception& e) {
        FErrMsg = e.Message();
    }
}

bool TVekFileDump::LoadFile() {
    // Read through no link that a write would refuse to follow.
    const HeldName where = ReachName(FFileName, true);
    return LoadOpened(OpenIn(where.folder, where.leaf, OpenFor::Reading));
}

bool TVekFileDump::LoadOpened(const FileHandle& file) {
    try {
        loadImage(file);
        return true;
    } catch (const Exception& e) {
        FErrMsg = e.Message();
        return false;
    }
}

void TVekFileDump::loadImage(const FileHandle& file) {
    const FileFacts facts = FactsOf(file);
    // Only a regular file has a content of known size; a folder, FIFO or device would hang
    // or read forever.
    if (!facts.stamp.exists || !facts.regular) throw Exception(openText(FFileName));
    memory_.Release();
    if (qint64(facts.stamp.size) > kMaxImage) throw Exception(memoryText());
    const size_t n = size_t(facts.stamp.size);
    if (!memory_.Resize(n)) throw Exception(memoryText());
    ReadingSequentially(file);
    if (!ReadExactly(file, memory_.Data(), n)) throw Exception(readText());
}

bool TVekFileDump::SaveFile() {
    switch (WriteWholeFile(FFileName, memory_.Data(), memory_.Size())) {
    case WriteOutcome::Written:
        return true;
    case WriteOutcome::CannotCreate:
        FErrMsg = createText(FFileName);
        return false;
    case WriteOutcome::WriteFailed:
        break;
    }
    FErrMsg = writeText();
    return false;
}
