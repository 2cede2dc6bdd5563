#include "toolengine.h"

QString ToolError::description() const {
    switch (m_kind) {
    case Kind::notImplemented:
        return QStringLiteral("« ") + m_payload + QStringLiteral(" » arrive bientôt.");
    case Kind::badInput:
    case Kind::failed:
        return m_payload;
    case Kind::noInput:
        return QStringLiteral("Aucun fichier à traiter.");
    }
    return m_payload;
}
