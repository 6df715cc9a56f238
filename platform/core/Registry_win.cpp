#include "platform/core/Registry.h" // IWYU pragma: associated

#include <QtEndian>
#include <windows.h>

namespace {

// What is kept under a key of ours is small; a longer text or binary value is refused.
constexpr DWORD kMaxValueLength = 4096;

const wchar_t* wide(const QString& text) {
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

// The key as the registry takes it: "\" between its parts, none at either end.
QString keyPath(const QString& key) {
    return key.split(u'\\', Qt::SkipEmptyParts).join(u'\\');
}

QString systemMessage(LONG code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = n ? QString::fromWCharArray(text, int(n)).trimmed() : QString();
    LocalFree(text);
    return message;
}

// Logged, as every registry failure is, and returned to be thrown where a caller must hear.
ERegistryException failure(const QString& what, LONG code = ERROR_SUCCESS) {
    ERegistryException e(what, int(code), code ? systemMessage(code) : QString());
    qCInfo(lcRegistry).noquote() << e.Message();
    return e;
}

// Whether this process may write the key under HKEY_LOCAL_MACHINE: the key itself, or where
// it is missing, the nearest parent that exists, opened with the rights that writing it
// takes. Nothing is created to find out.
bool mayWriteMachine(const QString& path) {
    QStringList parts = path.split(u'\\');
    for (qsizetype n = parts.size(); n > 0; --n) {
        const QString key = QStringList(parts.mid(0, n)).join(u'\\');
        const REGSAM rights =
            n == parts.size() ? KEY_SET_VALUE | KEY_CREATE_SUB_KEY : KEY_CREATE_SUB_KEY;
        HKEY k = nullptr;
        const LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(key), 0, rights, &k);
        if (rc == ERROR_SUCCESS) {
            RegCloseKey(k);
            return true;
        }
        if (rc != ERROR_FILE_NOT_FOUND) return false;
    }
    return false;
}

HKEY openExisting(HKEY root, const QString& path, REGSAM rights) {
    HKEY k = nullptr;
    return RegOpenKeyExW(root, wide(path), 0, rights, &k) == ERROR_SUCCESS ? k : nullptr;
}

HKEY create(HKEY root, const QString& path) {
    HKEY k = nullptr;
    const LONG rc = RegCreateKeyExW(root, wide(path), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &k, nullptr);
    if (rc != ERROR_SUCCESS) {
        failure(QStringLiteral("キー %1 を作れません").arg(path), rc);
        return nullptr;
    }
    return k;
}

} // namespace

class TRegistry::Private {
public:
    void openKeys(const QString& key, bool create);

    HKEY own = nullptr;     // the key this process writes, and reads first
    HKEY machine = nullptr; // under HKEY_LOCAL_MACHINE, read only, for a process that may not
                            // write it
};

TRegistry::TRegistry() : d(new Private) {}

TRegistry::~TRegistry() {
    CloseKey();
    delete d;
}

void TRegistry::Private::openKeys(const QString& key, bool create) {
    const QString path = keyPath(key);
    if (path.isEmpty()) return;
    constexpr REGSAM kRead = KEY_QUERY_VALUE;
    if (mayWriteMachine(path)) {
        // Its writer sees the machine-wide key alone, as Windows shows it to an administrator.
        own = create ? ::create(HKEY_LOCAL_MACHINE, path)
                     : openExisting(HKEY_LOCAL_MACHINE, path, kRead);
        return;
    }
    own = create ? ::create(HKEY_CURRENT_USER, path) : openExisting(HKEY_CURRENT_USER, path, kRead);
    machine = openExisting(HKEY_LOCAL_MACHINE, path, kRead);
}

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
    CloseKey();
    d->openKeys(key, canCreate);
    return d->own || (!canCreate && d->machine);
}

void TRegistry::CloseKey() {
    for (HKEY* key : {&d->own, &d->machine}) {
        if (*key) RegCloseKey(*key);
        *key = nullptr;
    }
}

qint32 TRegistry::ReadInteger(const QString& name) {
    const QString invalid = QStringLiteral("データ %1 の型が無効です").arg(name);
    // Value by value: the key this process writes first, then the machine-wide one.
    for (HKEY key : {d->own, d->machine}) {
        if (!key) continue;
        DWORD type = REG_NONE;
        DWORD size = 0;
        const LONG found = RegQueryValueExW(key, wide(name), nullptr, &type, nullptr, &size);
        if (found == ERROR_FILE_NOT_FOUND) continue;
        if (found != ERROR_SUCCESS) {
            // A machine-wide key that cannot be read counts as absent.
            if (key == d->machine) continue;
            throw failure(QStringLiteral("データ %1 を読めません").arg(name), found);
        }
        if (type != REG_DWORD || size != sizeof(DWORD)) throw failure(invalid);
        // Read once more into a buffer of exactly four bytes: a value changed meanwhile to
        // something longer fails here rather than overrun it.
        uchar data[sizeof(DWORD)];
        size = sizeof data;
        const LONG rc = RegQueryValueExW(key, wide(name), nullptr, &type, data, &size);
        if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof data) throw failure(invalid);
        return qFromLittleEndian<qint32>(data);
    }
    throw failure(invalid);
}

void TRegistry::writeValue(const QString& name, int type, const QByteArray& data) {
    const QString what = QStringLiteral("データ %1 を書き込めません").arg(name);
    if (!d->own) throw failure(what);
    if (data.size() > qsizetype(kMaxValueLength)) throw failure(what);
    const LONG rc =
        RegSetValueExW(d->own, wide(name), 0, DWORD(type),
                       reinterpret_cast<const BYTE*>(data.constData()), DWORD(data.size()));
    if (rc != ERROR_SUCCESS) throw failure(what, rc);
}

void TRegistry::WriteString(const QString& name, const QString& value) {
    // UTF-16 with its terminating null, as the registry keeps REG_SZ.
    const QByteArray data(reinterpret_cast<const char*>(value.utf16()),
                          (value.size() + 1) * qsizetype(sizeof(char16_t)));
    writeValue(name, REG_SZ, data);
}

void TRegistry::WriteIntegers(const QList<std::pair<QString, qint32>>& values) {
    const QString what = QStringLiteral("データを書き込めません");
    if (!d->own) throw failure(what);
    // The registry offers no transaction here (the kernel's are deprecated and Wine has
    // none): what each value held is kept and put back when a later one cannot be written,
    // so a failure leaves the key as it was. A process killed midway leaves the first values
    // written, which a restore reads by its usual rules.
    struct Earlier {
        QString name;
        bool existed = false;
        DWORD type = REG_NONE;
        QByteArray data;
    };
    QList<Earlier> written;
    try {
        for (const auto& [name, value] : values) {
            Earlier earlier;
            earlier.name = name;
            DWORD size = 0;
            if (RegQueryValueExW(d->own, wide(name), nullptr, &earlier.type, nullptr, &size) ==
                ERROR_SUCCESS) {
                earlier.data.resize(qsizetype(size));
                earlier.existed = RegQueryValueExW(d->own, wide(name), nullptr, &earlier.type,
                                                   reinterpret_cast<BYTE*>(earlier.data.data()),
                                                   &size) == ERROR_SUCCESS;
                earlier.data.truncate(qsizetype(size));
            }
            WriteInteger(name, value);
            written.append(earlier);
        }
    } catch (const Exception&) {
        for (auto it = written.crbegin(); it != written.crend(); ++it) {
            if (it->existed)
                RegSetValueExW(d->own, wide(it->name), 0, it->type,
                               reinterpret_cast<const BYTE*>(it->data.constData()),
                               DWORD(it->data.size()));
            else
                RegDeleteValueW(d->own, wide(it->name));
        }
        throw failure(what);
    }
}

bool TRegistry::ValueExists(const QString& name) {
    for (HKEY key : {d->own, d->machine}) {
        if (key &&
            RegQueryValueExW(key, wide(name), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            return true;
    }
    return false;
}
