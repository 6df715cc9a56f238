// The settings store on Windows: the registry itself, HKEY_CURRENT_USER over
// HKEY_LOCAL_MACHINE for a process that may not write the machine-wide key.
#include "platform/core/Registry.h"

#include <aclapi.h>
#include <QtTest>
#include <utility>
#include <windows.h>

namespace {

// Each row works under a key of its own below this one.
const QString kBase = QStringLiteral("SOFTWARE\\VEK\\QUILLMAR-TEST");

const wchar_t* wide(const QString& text) {
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

// A value as a row lays it out: "Name=type:data", where type is
//   dword   REG_DWORD, 4 bytes          dword2  REG_DWORD holding 2 bytes
//   qword   REG_QWORD, 8 bytes          dwordbe REG_DWORD_BIG_ENDIAN, 4 bytes
//   bin4    REG_BINARY, 4 bytes         sz      REG_SZ text
//   huge    REG_BINARY of 1 MiB
void putValue(HKEY key, const QString& entry) {
    const qsizetype eq = entry.indexOf(u'=');
    const qsizetype colon = entry.indexOf(u':', eq);
    const QString name = entry.left(eq);
    const QString type = entry.mid(eq + 1, colon - eq - 1);
    const QString data = entry.mid(colon + 1);
    QByteArray bytes;
    DWORD regType = REG_NONE;
    const auto number = [&](int size) {
        const qint64 v = data.toLongLong(nullptr, 0);
        bytes = QByteArray(reinterpret_cast<const char*>(&v), size); // little-endian
    };
    if (type == u"dword") {
        regType = REG_DWORD;
        number(4);
    } else if (type == u"dword2") {
        regType = REG_DWORD;
        number(2);
    } else if (type == u"qword") {
        regType = REG_QWORD;
        number(8);
    } else if (type == u"dwordbe") {
        regType = REG_DWORD_BIG_ENDIAN;
        number(4);
    } else if (type == u"bin4") {
        regType = REG_BINARY;
        number(4);
    } else if (type == u"huge") {
        regType = REG_BINARY;
        bytes = QByteArray(1 << 20, '\x05');
    } else if (type == u"sz") {
        regType = REG_SZ;
        bytes = QByteArray(reinterpret_cast<const char*>(data.utf16()),
                           (data.size() + 1) * qsizetype(sizeof(char16_t)));
    }
    QVERIFY2(regType != REG_NONE, qPrintable(entry));
    QCOMPARE(RegSetValueExW(key, wide(name), 0, regType,
                            reinterpret_cast<const BYTE*>(bytes.constData()), DWORD(bytes.size())),
             LONG(ERROR_SUCCESS));
}

void makeKey(HKEY root, const QString& path, const QStringList& values) {
    HKEY key = nullptr;
    QCOMPARE(
        RegCreateKeyExW(root, wide(path), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        LONG(ERROR_SUCCESS));
    for (const QString& v : values)
        putValue(key, v);
    RegCloseKey(key);
}

// Everyone, administrators among them, may only read the key and what is made below it,
// as a user who is not an administrator sees HKEY_LOCAL_MACHINE. The rights to change the
// rights and to delete stay, so that the test can clean up.
void lockKey(const QString& path) {
    HKEY key = nullptr;
    QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(path), 0, WRITE_DAC, &key),
             LONG(ERROR_SUCCESS));
    EXPLICIT_ACCESSW access = {};
    access.grfAccessPermissions = KEY_READ | WRITE_DAC | DELETE;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    wchar_t everyone[] = L"EVERYONE";
    access.Trustee.ptstrName = everyone;
    PACL acl = nullptr;
    QCOMPARE(SetEntriesInAclW(1, &access, nullptr, &acl), DWORD(ERROR_SUCCESS));
    QCOMPARE(SetSecurityInfo(key, SE_REGISTRY_KEY,
                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                             nullptr, nullptr, acl, nullptr),
             DWORD(ERROR_SUCCESS));
    LocalFree(acl);
    RegCloseKey(key);
    // the lock holds: the test process, an administrator, can no longer write there
    QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(path), 0, KEY_SET_VALUE, &key),
             LONG(ERROR_ACCESS_DENIED));
}

// A key and everything below it, locked or not.
void removeKey(HKEY root, const QString& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, wide(path), 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
        SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                        nullptr); // no list: everyone may do everything
        RegCloseKey(key);
    }
    RegDeleteTreeW(root, wide(path));
    RegDeleteKeyW(root, wide(path));
}

// What is stored under a key, as "type:data" with the data as a number for a REG_DWORD;
// "absent" when the value or the key is missing.
QString stored(HKEY root, const QString& path, const QString& name) {
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    const LONG rc =
        RegGetValueW(root, wide(path), wide(name), RRF_RT_ANY | RRF_NOEXPAND, &type, &data, &size);
    if (rc == ERROR_FILE_NOT_FOUND) return QStringLiteral("absent");
    if (rc == ERROR_MORE_DATA || type != REG_DWORD) return QStringLiteral("type %1").arg(type);
    return QStringLiteral("dword:%1").arg(qint32(data));
}

} // namespace

class TestRegistryWin : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void read_data();
    void read();
    void write_data();
    void write();
    void keyPathForms();
    void allOrNone();

private:
    // The machine-wide part is not this process's to write: the parent, and the row's key
    // where it exists (Wine hands a new access list down only to keys made after it).
    void lock(bool keyExists) {
        makeKey(HKEY_LOCAL_MACHINE, kBase, {});
        lockKey(kBase);
        if (keyExists) lockKey(key_);
    }

    QString key_; // this row's key, below kBase
};

void TestRegistryWin::init() {
    key_ = kBase + u'\\' + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    cleanup();
}

void TestRegistryWin::cleanup() {
    removeKey(HKEY_LOCAL_MACHINE, kBase);
    removeKey(HKEY_CURRENT_USER, kBase);
}

// user/machine: the values under each root ("none": no key at all); locked: the machine-wide
// key is not this process's to write (else the process is its writer, and sees it alone). What each
// of Top, Left, Width, Height reads as, in order, or "fail".
void TestRegistryWin::read_data() {
    QTest::addColumn<QStringList>("user");
    QTest::addColumn<QStringList>("machine");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QStringList>("expected");
    const QStringList none{"none"};
    const QStringList four{"Top=dword:10", "Left=dword:20", "Width=dword:300", "Height=dword:200"};
    QTest::newRow("no key anywhere")
        << none << none << false << QStringList{"fail", "fail", "fail", "fail"};
    QTest::newRow("machine, its writer")
        << none << four << false << QStringList{"10", "20", "300", "200"};
    QTest::newRow("machine, a reader")
        << none << four << true << QStringList{"10", "20", "300", "200"};
    QTest::newRow("user over machine, value by value")
        << QStringList{"Left=dword:-5", "Height=dword:99"} << four << true
        << QStringList{"10", "-5", "300", "99"};
    QTest::newRow("user only, machine key missing")
        << QStringList{"Top=dword:1", "Left=dword:2"} << none << true
        << QStringList{"1", "2", "fail", "fail"};
    QTest::newRow("the machine's writer sees the machine alone")
        << QStringList{"Top=dword:1"} << four << false << QStringList{"10", "20", "300", "200"};
    QTest::newRow("a user text hides the machine's number")
        << QStringList{"Top=sz:7"} << four << true << QStringList{"fail", "20", "300", "200"};
    QTest::newRow("extremes") << none
                              << QStringList{"Top=dword:0x80000000", "Left=dword:0xFFFFFFFF",
                                             "Width=dword:0x7FFFFFFF", "Height=dword:0"}
                              << true << QStringList{"-2147483648", "-1", "2147483647", "0"};
    // Only a REG_DWORD of exactly four bytes is an integer.
    QTest::newRow("other types") << none
                                 << QStringList{"Top=sz:100", "Left=bin4:20", "Width=qword:300",
                                                "Height=dwordbe:200"}
                                 << true << QStringList{"fail", "fail", "fail", "fail"};
    QTest::newRow("short and huge") << none << QStringList{"Top=dword2:10", "Left=huge:0"} << true
                                    << QStringList{"fail", "fail", "fail", "fail"};
}

void TestRegistryWin::read() {
    QFETCH(QStringList, user);
    QFETCH(QStringList, machine);
    QFETCH(bool, locked);
    QFETCH(QStringList, expected);
    if (user != QStringList{"none"}) makeKey(HKEY_CURRENT_USER, key_, user);
    if (machine != QStringList{"none"}) makeKey(HKEY_LOCAL_MACHINE, key_, machine);
    if (locked) lock(machine != QStringList{"none"});
    TRegistry registry;
    const bool anyKey = user != QStringList{"none"} || machine != QStringList{"none"};
    QCOMPARE(registry.OpenKey(key_, false), anyKey);
    QStringList got;
    for (const char* name : {"Top", "Left", "Width", "Height"}) {
        try {
            got << QString::number(registry.ReadInteger(QString::fromLatin1(name)));
        } catch (const ERegistryException&) {
            got << QStringLiteral("fail");
        }
    }
    QCOMPARE(got, expected);
    // reading created nothing
    if (!anyKey) QCOMPARE(stored(HKEY_CURRENT_USER, key_, "Top"), QStringLiteral("absent"));
}

// before: the machine-wide values there first; locked: the key (or, with no values, the
// parent it would be made in) is not this process's to write. Where Top then is, under each
// root, and what a new accessor reads.
void TestRegistryWin::write_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("machineTop");
    QTest::addColumn<QString>("userTop");
    QTest::addColumn<int>("reads");
    QTest::newRow("an administrator writes the machine") << QStringList() << false << "dword:-40"
                                                         << "absent" << -40;
    QTest::newRow("another type replaced") << QStringList{"Top=sz:7"} << false << "dword:-40"
                                           << "absent" << -40;
    QTest::newRow("a user writes their own") << QStringList{"Top=dword:7"} << true << "dword:7"
                                             << "dword:-40" << -40;
    QTest::newRow("no key, parent locked") << QStringList() << true << "absent"
                                           << "dword:-40" << -40;
}

void TestRegistryWin::write() {
    QFETCH(QStringList, before);
    QFETCH(bool, locked);
    QFETCH(QString, machineTop);
    QFETCH(QString, userTop);
    QFETCH(int, reads);
    if (!before.isEmpty()) makeKey(HKEY_LOCAL_MACHINE, key_, before);
    if (locked) lock(!before.isEmpty());
    {
        TRegistry registry;
        QVERIFY(registry.OpenKey(key_, true));
        registry.WriteInteger("Top", -40);
        registry.WriteString("Name", "ザ・クィルマー");
    }
    QCOMPARE(stored(HKEY_LOCAL_MACHINE, key_, "Top"), machineTop);
    QCOMPARE(stored(HKEY_CURRENT_USER, key_, "Top"), userTop);
    TRegistry registry;
    QVERIFY(registry.OpenKey(key_, false));
    QCOMPARE(registry.ReadInteger("Top"), reads);
    QVERIFY(registry.ValueExists("Name"));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, registry.ReadInteger("Name"));
}

// The key as the placement memory gives it, with doubled or outer separators too, is one
// key; its case does not matter, as the registry's does not.
void TestRegistryWin::keyPathForms() {
    key_ = kBase + QStringLiteral("\\UNIT1");
    makeKey(HKEY_LOCAL_MACHINE, key_, {"Top=dword:3"});
    for (const QString& form :
         {kBase + QStringLiteral("\\\\unit1\\"),
          QStringLiteral("\\") + kBase.toLower() + QStringLiteral("\\UNIT1")}) {
        TRegistry registry;
        QVERIFY2(registry.OpenKey(form, false), qPrintable(form));
        QCOMPARE(registry.ReadInteger("top"), 3);
    }
    TRegistry registry;
    QVERIFY(!registry.OpenKey(QStringLiteral("\\\\"), true)); // no key at all: nothing made
}

// Several values together: all of them, or, when one cannot be written, none, and what was
// there before is there again.
void TestRegistryWin::allOrNone() {
    key_ = kBase + QStringLiteral("\\UNIT1");
    makeKey(HKEY_LOCAL_MACHINE, key_, {"Top=dword:3", "Left=sz:old"});
    {
        TRegistry registry;
        QVERIFY(registry.OpenKey(key_, true));
        registry.WriteIntegers({{"Top", 10}, {"Left", 20}, {"Width", 30}, {"Height", 40}});
    }
    for (const auto& [name, value] : {std::pair{"Top", "dword:10"},
                                      {"Left", "dword:20"},
                                      {"Width", "dword:30"},
                                      {"Height", "dword:40"}})
        QCOMPARE(stored(HKEY_LOCAL_MACHINE, key_, name), QString::fromLatin1(value));

    removeKey(HKEY_LOCAL_MACHINE, kBase);
    makeKey(HKEY_LOCAL_MACHINE, key_, {"Top=dword:3", "Left=sz:old"});
    TRegistry registry;
    QVERIFY(registry.OpenKey(key_, true));
    // no value name is longer than 16383 characters
    const QString tooLong(20000, u'x');
    QVERIFY_THROWS_EXCEPTION(
        ERegistryException,
        registry.WriteIntegers({{"Top", 1}, {"Left", 2}, {"Width", 5}, {tooLong, 4}}));
    QCOMPARE(stored(HKEY_LOCAL_MACHINE, key_, "Top"), QStringLiteral("dword:3"));
    QCOMPARE(stored(HKEY_LOCAL_MACHINE, key_, "Left"), QStringLiteral("type 1"));
    QCOMPARE(stored(HKEY_LOCAL_MACHINE, key_, "Width"), QStringLiteral("absent"));
}

QTEST_GUILESS_MAIN(TestRegistryWin)
#include "tst_registry_win.moc"
