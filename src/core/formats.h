#pragma once

#include <QDateTime>
#include <QString>

// French formats shared by every screen, summary and text.
namespace Formats {

// Byte counts in decimal units: "Zéro Ko", "1 octet", "512 octets", "2 Ko", "1,5 Mo", "1,23 Go".
QString bytes(qint64 count);

// Abbreviated date and short time, local time zone: "13 déc. 2026 à 07:40".
QString dateTime(const QDateTime &when);

} // namespace Formats
