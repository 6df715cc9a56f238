#pragma once

#include "platform/core/PageMemory.h"

#include <cstddef>
#include <QObject>
#include <QString>

// Holds one whole file in memory and reads and writes little-endian integers at Offset plus
// a distance. Failures never leave an operation: their text goes to ErrMsg, which is only
// ever assigned on a failure, and the result reports them.
class FileHandle;

class TVekFileDump : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(qint32 Offset READ Offset WRITE SetOffset)
    Q_PROPERTY(QString ErrMsg READ ErrMsg WRITE SetErrMsg)

public:
    explicit TVekFileDump(QObject* owner = nullptr);
    ~TVekFileDump() override;

    QString FileName() const { return FFileName; }
    void SetFileName(const QString& value) { FFileName = value; }
    qint32 Offset() const { return FOffset; }
    void SetOffset(qint32 value) { FOffset = value; }
    QString ErrMsg() const { return FErrMsg; }
    void SetErrMsg(const QString& value) { FErrMsg = value; }

    bool LoadFile();
    // LoadFile of a file already opened, for FileName; the image is replaced as by LoadFile.
    bool LoadOpened(const FileHandle& file);
    bool SaveFile();
    qint32 GetSize() const { return qint32(memory_.Size()); }
    // The image's bytes, for callers that compare, hash or write it.
    const char* Data() const { return memory_.Data(); }

    qint32 ReadLong(qint32 distance) const { return qint32(read(distance, 4)); }
    qint32 ReadInt(qint32 distance) const { return ReadLong(distance); }
    qint32 GetInt(qint32 distance) const { return ReadLong(distance); }
    qint32 GetLong(qint32 distance) const { return ReadLong(distance); }
    quint16 ReadShort(qint32 distance) const { return quint16(read(distance, 2)); }
    quint16 GetShort(qint32 distance) const { return ReadShort(distance); }
    quint8 ReadByte(qint32 distance) const { return quint8(read(distance, 1)); }
    quint8 GetByte(qint32 distance) const { return ReadByte(distance); }

    void WriteLong(qint32 value, qint32 distance) { write(quint32(value), distance, 4); }
    void WriteInt(qint32 value, qint32 distance) { WriteLong(value, distance); }
    void PutInt(qint32 value, qint32 distance) { WriteLong(value, distance); }
    void PutLong(qint32 value, qint32 distance) { WriteLong(value, distance); }
    void WriteShort(qint16 value, qint32 distance) { write(quint16(value), distance, 2); }
    void PutShort(qint16 value, qint32 distance) { WriteShort(value, distance); }
    void WriteByte(qint8 value, qint32 distance) { write(quint8(value), distance, 1); }
    void PutByte(qint8 value, qint32 distance) { WriteByte(value, distance); }

private:
    quint32 read(qint32 distance, int width) const;
    void write(quint32 value, qint32 distance, int width);
    void loadImage(const FileHandle& file);

    QString FFileName;
    qint32 FOffset = 0;
    QString FErrMsg;

    PageMemory memory_;
};
