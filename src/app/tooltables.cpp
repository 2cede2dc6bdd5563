#include "tooltables.h"

#include "app/valuevariants.h"

using namespace Qt::Literals::StringLiterals;

namespace ToolTables {

const QSet<QString> &textToolIDs() {
    static const QSet<QString> ids{u"json-formatter"_s,
                                   u"base64"_s,
                                   u"url-encode"_s,
                                   u"regex-tester"_s,
                                   u"color-converter"_s,
                                   u"timestamp-converter"_s,
                                   u"qr-generator"_s,
                                   u"link-cleaner"_s,
                                   u"project-folder-generator"_s,
                                   u"csv-cleaner"_s,
                                   u"markdown-cleaner"_s,
                                   u"url-markdown"_s,
                                   u"lorem-ipsum"_s,
                                   u"uuid-generator"_s,
                                   u"summarize-text"_s,
                                   u"summarize-file"_s,
                                   u"translate"_s,
                                   u"rewrite"_s,
                                   u"correct-text"_s,
                                   u"extract-tasks"_s,
                                   u"create-email"_s,
                                   u"reply-email"_s,
                                   u"social-post"_s,
                                   u"blog-outline"_s,
                                   u"explain-document"_s,
                                   u"contract-risk"_s,
                                   u"filename-generator"_s,
                                   u"client-email-reply"_s,
                                   u"brief-cleaner"_s,
                                   u"deliverable-checklist"_s,
                                   u"time-summary"_s,
                                   u"contract-summary"_s,
                                   u"url-summary"_s,
                                   u"text-to-bullets"_s,
                                   u"bullets-to-text"_s,
                                   u"youtube-transcript"_s,
                                   u"youtube-summary"_s,
                                   u"website-screenshot"_s};
    return ids;
}

bool isCompatible(const ToolDefinition &tool, const DroppedFile &file) {
    if (tool.acceptedExtensions == QStringList{u"*"_s})
        return true;
    return tool.acceptedExtensions.contains(file.ext.toLower());
}

QList<DroppedFile> compatibleFiles(const ToolDefinition &tool, const QList<DroppedFile> &pending) {
    QList<DroppedFile> out;
    for (const DroppedFile &f : pending)
        if (isCompatible(tool, f))
            out << f;
    return out;
}

bool canRun(const ToolDefinition &tool, bool isRunning, const ToolOptions &options, const QList<DroppedFile> &pending) {
    if (tool.status == ToolStatus::soon)
        return false;
    if (isRunning)
        return false;
    const bool anyCompatible = !compatibleFiles(tool, pending).isEmpty();
    if (textToolIDs().contains(tool.id)) {
        if (!options.text.isEmpty())
            return true;
        if (tool.id == u"uuid-generator"_s || tool.id == u"lorem-ipsum"_s)
            return true;
        if (tool.acceptedExtensions.isEmpty())
            return false;
        return anyCompatible;
    }
    if (tool.acceptedExtensions.isEmpty())
        return true;
    return anyCompatible;
}

QString textLabel(const ToolDefinition &tool) {
    static const QList<QPair<QStringList, QString>> rows{
        {{u"qr-generator"_s}, u"Texte ou URL à encoder"_s},
        {{u"link-cleaner"_s}, u"URL à nettoyer"_s},
        {{u"project-folder-generator"_s}, u"Nom du projet"_s},
        {{u"color-converter"_s}, u"Couleur HEX"_s},
        {{u"timestamp-converter"_s}, u"Timestamp Unix ou date ISO"_s},
        {{u"regex-tester"_s}, u"Texte à tester"_s},
        {{u"url-markdown"_s, u"url-summary"_s}, u"URL de l'article"_s},
        {{u"website-screenshot"_s}, u"URL du site"_s},
        {{u"youtube-transcript"_s, u"youtube-summary"_s}, u"URL YouTube"_s},
        {{u"csv-cleaner"_s}, u"CSV à nettoyer"_s},
        {{u"markdown-cleaner"_s}, u"Markdown à nettoyer"_s},
        {{u"lorem-ipsum"_s, u"uuid-generator"_s}, u"Optionnel"_s},
    };
    for (const auto &[ids, title] : rows)
        if (ids.contains(tool.id))
            return title;
    if (textToolIDs().contains(tool.id) && !tool.acceptedExtensions.isEmpty())
        return u"Texte (ou déposez un fichier ci-dessus)"_s;
    return u"Texte"_s;
}

QStringList sections(const ToolDefinition &tool) {
    if (tool.status == ToolStatus::soon)
        return {u"soon"_s};
    if (tool.id == u"speak-to-text"_s || tool.id == u"speak-fr-en"_s)
        return {u"dictation"_s};
    QStringList out;
    if (!tool.acceptedExtensions.isEmpty())
        out << u"files"_s;
    if (textToolIDs().contains(tool.id))
        out << u"text"_s;
    if (!optionControls(tool).isEmpty())
        out << u"options"_s;
    return out;
}

QString typeName(OptionControl::Type type) {
    switch (type) {
    case OptionControl::Type::segmented:
        return u"segmented"_s;
    case OptionControl::Type::menu:
        return u"menu"_s;
    case OptionControl::Type::field:
        return u"field"_s;
    case OptionControl::Type::secureField:
        return u"secureField"_s;
    case OptionControl::Type::numberField:
        return u"numberField"_s;
    case OptionControl::Type::fieldPair:
        return u"fieldPair"_s;
    case OptionControl::Type::toggle:
        return u"toggle"_s;
    case OptionControl::Type::stepper:
        return u"stepper"_s;
    }
    return {};
}

QVariantMap OptionControl::toVariant() const {
    QVariantList choiceList;
    for (const auto &[text, value] : choices)
        choiceList << QVariantMap{{u"text"_s, text}, {u"value"_s, value}};
    return {{u"type"_s, typeName(type)},
            {u"label"_s, label},
            {u"field"_s, field},
            {u"choices"_s, choiceList},
            {u"placeholder"_s, placeholder},
            {u"width"_s, width},
            {u"secondLabel"_s, secondLabel},
            {u"secondField"_s, secondField},
            {u"secondPlaceholder"_s, secondPlaceholder},
            {u"minimum"_s, minimum},
            {u"maximum"_s, maximum}};
}

namespace {

using Type = OptionControl::Type;

OptionControl make(Type type, const QString &label, const QString &field, QList<QPair<QString, QVariant>> choices = {},
                   const QString &placeholder = {}, int width = 0) {
    OptionControl c;
    c.type = type;
    c.label = label;
    c.field = field;
    c.choices = std::move(choices);
    c.placeholder = placeholder;
    c.width = width;
    return c;
}

bool names(const ToolDefinition &tool, std::initializer_list<const char16_t *> ids) {
    for (const char16_t *id : ids)
        if (tool.id == QStringView(id))
            return true;
    return false;
}

} // namespace

QList<OptionControl> optionControls(const ToolDefinition &tool) {
    QList<OptionControl> out;
    // 1
    if (names(tool, {u"image-convert", u"video-convert", u"audio-converter", u"audio-extract", u"audio-to-text"})) {
        QList<QPair<QString, QVariant>> formats;
        for (const QString &ext : tool.outputExtensions)
            formats.append({ext.toUpper(), ext});
        out << make(Type::segmented, u"Format"_s, u"outputFormat"_s, formats);
    }
    // 2
    if (names(tool, {u"image-compress", u"video-compress", u"pdf-compress"}))
        out << make(Type::segmented, u"Niveau"_s, u"level"_s,
                    {{u"Léger"_s, u"light"_s}, {u"Moyen"_s, u"medium"_s}, {u"Fort"_s, u"strong"_s}});
    // 3
    if (names(tool, {u"image-upscale"}))
        out << make(Type::segmented, u"Facteur"_s, u"scalePercent"_s, {{u"×2"_s, 200}, {u"×4"_s, 400}});
    // 4
    if (names(tool, {u"social-export"}))
        out << make(Type::menu, u"Plateforme"_s, u"preset"_s,
                    {{u"TikTok"_s, u"tiktok"_s},
                     {u"Reels"_s, u"reels"_s},
                     {u"Shorts"_s, u"shorts"_s},
                     {u"YouTube"_s, u"youtube"_s},
                     {u"Insta"_s, u"instagram"_s},
                     {u"LinkedIn"_s, u"linkedin"_s}});
    // 5
    if (names(tool, {u"trim-video"})) {
        OptionControl c = make(Type::fieldPair, u"Début"_s, u"rangeStart"_s, {}, u"00:00:05"_s);
        c.secondLabel = u"Fin"_s;
        c.secondField = u"rangeEnd"_s;
        c.secondPlaceholder = u"00:00:20"_s;
        out << c;
    }
    // 6
    if (names(tool, {u"thumbnail-generator"}))
        out << make(Type::field, u"Instant"_s, u"rangeStart"_s, {}, u"00:00:01"_s);
    // 7
    if (names(tool, {u"watermark"})) {
        out << make(Type::field, u"Texte"_s, u"text"_s, {}, u"© Tobrix"_s);
        out << make(Type::menu, u"Position"_s, u"position"_s,
                    {{u"Bas droite"_s, u"bottom-right"_s},
                     {u"Bas gauche"_s, u"bottom-left"_s},
                     {u"Haut droite"_s, u"top-right"_s},
                     {u"Haut gauche"_s, u"top-left"_s},
                     {u"Centre"_s, u"center"_s}});
    }
    // 8
    if (names(tool, {u"batch-rename", u"batch-rename-images"}))
        out << make(Type::field, u"Préfixe"_s, u"text"_s, {}, u"photo"_s);
    // 9
    if (names(tool, {u"pdf-reorder"}))
        out << make(Type::field, u"Nouvel ordre"_s, u"text"_s, {}, u"3,1,2"_s);
    // 10
    if (names(tool, {u"pdf-protect"}))
        out << make(Type::secureField, u"Mot de passe"_s, u"text"_s, {}, u"•••••"_s);
    // 11
    if (names(tool, {u"checksum-verify"}))
        out << make(Type::field, u"SHA-256 attendu"_s, u"secondary"_s, {}, u"hash…"_s);
    // 12
    if (names(tool, {u"file-cleaner"}))
        out << make(Type::toggle, u"Confirmer la suppression"_s, u"applyDelete"_s);
    // 13
    if (names(tool, {u"smart-folder-organizer"}))
        out << make(Type::toggle, u"Confirmer le rangement"_s, u"applyDelete"_s);
    // 14
    if (names(tool, {u"translate", u"clipboard-translator"}))
        out << make(Type::field, u"Langue cible"_s, u"secondary"_s, {}, u"anglais"_s);
    // 15
    if (names(tool, {u"rewrite"}))
        out << make(Type::field, u"Style"_s, u"secondary"_s, {}, u"plus court / plus pro / plus humain"_s);
    // 16
    if (names(tool, {u"social-post"}))
        out << make(Type::menu, u"Réseau"_s, u"secondary"_s,
                    {{u"LinkedIn"_s, u"LinkedIn"_s},
                     {u"X"_s, u"X"_s},
                     {u"Instagram"_s, u"Instagram"_s},
                     {u"Facebook"_s, u"Facebook"_s}});
    // 17
    if (names(tool, {u"prores-export"}))
        out << make(Type::segmented, u"Profil"_s, u"prores"_s,
                    {{u"Proxy"_s, u"proxy"_s}, {u"LT"_s, u"lt"_s}, {u"422"_s, u"422"_s}, {u"HQ"_s, u"hq"_s}});
    // 18
    if (names(tool, {u"image-resize"}))
        out << make(Type::numberField, u"Largeur (px)"_s, u"resizeWidth"_s, {}, u"1920"_s, 90);
    // 19
    if (names(tool, {u"extract-frames"})) {
        OptionControl c = make(Type::stepper, u"1 image toutes les "_s, u"intervalSeconds"_s);
        c.minimum = 1;
        c.maximum = 60;
        out << c;
    }
    // 20
    if (names(tool, {u"base64", u"url-encode"}))
        out << make(Type::toggle, u"Mode décodage"_s, u"flagA"_s);
    // 21
    if (names(tool, {u"regex-tester"}))
        out << make(Type::field, u"Motif"_s, u"secondary"_s, {}, u"[a-z]+"_s);
    // 22
    if (names(tool, {u"uuid-generator", u"lorem-ipsum"}))
        out << make(Type::field, u"Quantité"_s, u"secondary"_s, {}, u"3"_s, 70);
    return out;
}

QVariant shownChoice(const OptionControl &control, const ToolOptions &options, const ToolDefinition &tool) {
    if (control.field == u"outputFormat"_s) {
        if (options.outputFormat)
            return *options.outputFormat;
        return tool.outputExtensions.isEmpty() ? QVariant() : QVariant(tool.outputExtensions.first());
    }
    if (control.field == u"scalePercent"_s)
        return options.scalePercent && *options.scalePercent >= 400 ? 400 : 200;
    const QVariant value = optionsToVariant(options).value(control.field);
    for (const auto &choice : control.choices)
        if (choice.second == value)
            return value;
    return {};
}

} // namespace ToolTables
