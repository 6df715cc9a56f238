#pragma once

#include <QObject>
#include <QString>

// Keeps a backup copy of one file: BackUp copies OrgFileName to BackUpFileName (derived as
// drive, folder and base name with ".BAK" when blank), Restore copies it back, Delete removes
// it. Names are trimmed before every test and use; the properties keep what was set.
class TVekBackUpFile : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString OrgFileName READ OrgFileName WRITE SetOrgFileName)
    Q_PROPERTY(QString BackUpFileName READ BackUpFileName WRITE SetBackUpFileName)
    Q_PROPERTY(QString ErrMsg READ ErrMsg WRITE SetErrMsg)

public:
    explicit TVekBackUpFile(QObject* owner = nullptr);
    ~TVekBackUpFile() override;

    QString OrgFileName() const { return FOrgFileName; }
    void SetOrgFileName(const QString& value) { FOrgFileName = value; }
    QString BackUpFileName() const { return FBackUpFileName; }
    void SetBackUpFileName(const QString& value) { FBackUpFileName = value; }
    QString ErrMsg() const { return FErrMsg; }
    void SetErrMsg(const QString& value) { FErrMsg = value; }

    bool BackUp();
    bool Restore();
    bool Delete();
    QString MakeBackUpName(const QString& name);

private:
    QString FOrgFileName;
    QString FBackUpFileName;
    QString FErrMsg;
};
