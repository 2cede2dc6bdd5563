#include "defaults.h"

#include <QSettings>
#include <QStandardPaths>

Defaults::Defaults() : Defaults(standardFilePath()) {}

Defaults::Defaults(const QString &filePath) : m_settings(std::make_shared<QSettings>(filePath, QSettings::IniFormat)) {}

Defaults::~Defaults() = default;

QString Defaults::standardFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tobrix/Tobrix.conf");
}

QString Defaults::filePath() const {
    return m_settings->fileName();
}

bool Defaults::contains(const QString &key) const {
    return m_settings->contains(key);
}

void Defaults::remove(const QString &key) {
    m_settings->remove(key);
}

void Defaults::sync() {
    m_settings->sync();
}

std::optional<QByteArray> Defaults::bytes(const QString &key) const {
    const QVariant v = m_settings->value(key);
    if (v.metaType().id() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

void Defaults::setBytes(const QString &key, const QByteArray &value) {
    m_settings->setValue(key, value);
}

std::optional<QStringList> Defaults::stringList(const QString &key) const {
    if (!m_settings->contains(key))
        return std::nullopt;
    const QVariant v = m_settings->value(key);
    switch (v.metaType().id()) {
    case QMetaType::UnknownType:
        return QStringList(); // "@Invalid()": how the INI form keeps an empty list
    case QMetaType::QString:
        // The INI writer escapes a leading "@" of a text as "@@", so a lone text that still begins
        // with "@" is a typed value (@Variant, @ByteArray…) cut or damaged in the file.
        if (v.toString().startsWith(u'@'))
            return std::nullopt;
        return QStringList{v.toString()};
    case QMetaType::QStringList:
        return v.toStringList();
    case QMetaType::QVariantList: {
        QStringList list;
        for (const QVariant &e : v.toList()) {
            if (e.metaType().id() != QMetaType::QString)
                return std::nullopt;
            list << e.toString();
        }
        return list;
    }
    default:
        return std::nullopt;
    }
}

void Defaults::setStringList(const QString &key, const QStringList &value) {
    m_settings->setValue(key, value);
}

std::optional<QString> Defaults::string(const QString &key) const {
    const QVariant v = m_settings->value(key);
    if (v.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

void Defaults::setString(const QString &key, const QString &value) {
    m_settings->setValue(key, value);
}

std::optional<QDateTime> Defaults::date(const QString &key) const {
    const QVariant v = m_settings->value(key);
    if (v.metaType().id() != QMetaType::QDateTime || !v.toDateTime().isValid())
        return std::nullopt;
    return v.toDateTime();
}

void Defaults::setDate(const QString &key, const QDateTime &value) {
    m_settings->setValue(key, value);
}

QVariant Defaults::value(const QString &key) const {
    return m_settings->value(key);
}

void Defaults::setValue(const QString &key, const QVariant &value) {
    m_settings->setValue(key, value);
}
