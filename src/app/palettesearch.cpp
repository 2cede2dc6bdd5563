#include "palettesearch.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace PaletteSearch {

namespace {

struct ActionWord {
    // The folded beginning shared by the verb's forms ("fusion" for fusionner, fusionne, fusion).
    QString stem;
    // What the catalog's English names say for it.
    QStringList terms;
};

// French action words and the terms of the tool names they stand for. A stem covers the
// infinitive, the conjugated forms and the noun ("compress" for compresser, compression).
const QList<ActionWord> &actionWords() {
    static const QList<ActionWord> table{
        {u"compress"_s, {u"compress"_s}},
        {u"fusion"_s, {u"merge"_s}},
        {u"combin"_s, {u"merge"_s}},
        {u"conver"_s, {u"convert"_s}},
        {u"decoup"_s, {u"split"_s, u"trim"_s}},
        {u"coupe"_s, {u"split"_s, u"trim"_s}},
        {u"scinde"_s, {u"split"_s}},
        {u"separe"_s, {u"split"_s}},
        {u"extrai"_s, {u"extract"_s}},
        {u"extract"_s, {u"extract"_s}},
        {u"redimension"_s, {u"resize"_s}},
        {u"tradu"_s, {u"translate"_s}},
        {u"resum"_s, {u"summar"_s}},
        {u"renomm"_s, {u"rename"_s}},
        {u"nettoy"_s, {u"clean"_s}},
        {u"genere"_s, {u"generat"_s}},
        {u"generat"_s, {u"generat"_s}},
        {u"cree"_s, {u"create"_s}},
        {u"creer"_s, {u"create"_s}},
        {u"creation"_s, {u"create"_s}},
        {u"suppr"_s, {u"remove"_s, u"clean"_s}},
        {u"enleve"_s, {u"remove"_s}},
        {u"retire"_s, {u"remove"_s}},
        {u"proteg"_s, {u"protect"_s}},
        {u"protect"_s, {u"protect"_s}},
        {u"agrandi"_s, {u"upscale"_s}},
        {u"stabilis"_s, {u"stabilize"_s}},
        {u"verifi"_s, {u"verify"_s}},
        {u"organis"_s, {u"organizer"_s}},
        {u"classe"_s, {u"organizer"_s}},
        {u"range"_s, {u"organizer"_s}},
        {u"analys"_s, {u"analyzer"_s}},
        {u"doublon"_s, {u"duplicate"_s}},
        {u"filigrane"_s, {u"watermark"_s}},
        {u"detour"_s, {u"background"_s}},
        {u"reorganis"_s, {u"reorder"_s}},
        {u"reordonn"_s, {u"reorder"_s}},
        {u"debruit"_s, {u"denoise"_s}},
        {u"reecri"_s, {u"rewrite"_s}},
        {u"corrige"_s, {u"correct"_s}},
        {u"correction"_s, {u"correct"_s}},
        {u"repond"_s, {u"reply"_s}},
        {u"embellir"_s, {u"beautifier"_s}},
        {u"signe"_s, {u"sign"_s}},
        {u"signature"_s, {u"sign"_s}},
        {u"lire"_s, {u"reader"_s}},
        {u"lecture"_s, {u"reader"_s}},
        {u"sous-titr"_s, {u"subtitles"_s}},
        {u"miniature"_s, {u"thumbnail"_s}},
        {u"expliqu"_s, {u"explain"_s}},
    };
    return table;
}

// A word still being typed is compared with the stems from this many letters on.
constexpr qsizetype kPartialWord = 4;

// The word without a French infinitive ending ("exporter" → "export"), or empty.
QString withoutInfinitive(const QString &word) {
    if (word.size() < 6)
        return {};
    for (const QString &ending : {u"er"_s, u"ir"_s, u"re"_s})
        if (word.endsWith(ending))
            return word.chopped(2);
    return {};
}

bool plainMatch(const ToolDefinition &tool, const QString &lowerQuery) {
    if (tool.name.toLower().contains(lowerQuery))
        return true;
    if (tool.summary.toLower().contains(lowerQuery))
        return true;
    if (ToolCategories::title(tool.category).toLower().contains(lowerQuery))
        return true;
    for (const QString &ext : tool.acceptedExtensions)
        if (ext.contains(lowerQuery))
            return true;
    return false;
}

// The texts a word may be found in, folded, one line each so that no word spans two of them.
QString haystack(const ToolDefinition &tool) {
    QStringList parts{tool.name, tool.summary, ToolCategories::title(tool.category)};
    parts << tool.acceptedExtensions;
    return fold(parts.join(u'\n'));
}

bool wordMatches(const QString &text, const QString &word) {
    if (text.contains(word))
        return true;
    const QString stem = withoutInfinitive(word);
    if (!stem.isEmpty() && text.contains(stem))
        return true;
    const QStringList terms = actionTerms(word);
    return std::any_of(terms.begin(), terms.end(), [&](const QString &t) { return text.contains(t); });
}

} // namespace

QString noResultText() {
    return u"Aucun outil ne correspond."_s;
}

QString fold(const QString &text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    return out.toCaseFolded();
}

QStringList words(const QString &query) {
    // Hyphens stay inside words ("sous-titres"); other punctuation separates them.
    static const QRegularExpression separators(u"[^\\w\\-]+"_s, QRegularExpression::UseUnicodePropertiesOption);
    return fold(query).split(separators, Qt::SkipEmptyParts);
}

QStringList actionTerms(const QString &foldedWord) {
    QStringList terms;
    for (const ActionWord &a : actionWords()) {
        const bool typedInFull = foldedWord.startsWith(a.stem);
        const bool beingTyped = foldedWord.size() >= kPartialWord && a.stem.startsWith(foldedWord);
        if (typedInFull || beingTyped)
            terms << a.terms;
    }
    terms.removeDuplicates();
    return terms;
}

bool matches(const ToolDefinition &tool, const QString &lowerQuery) {
    if (lowerQuery.isEmpty() || plainMatch(tool, lowerQuery))
        return true;
    const QStringList queryWords = words(lowerQuery);
    if (queryWords.isEmpty())
        return false;
    const QString text = haystack(tool);
    return std::all_of(queryWords.begin(), queryWords.end(), [&](const QString &w) { return wordMatches(text, w); });
}

} // namespace PaletteSearch

QList<ToolDefinition> paletteResults(const QString &query, const QList<ToolDefinition> &builtIn,
                                     const QList<ToolDefinition> &extras) {
    const QString q = query.toLower();
    QList<ToolDefinition> results;
    for (const QList<ToolDefinition> *candidates : {&builtIn, &extras}) {
        for (const ToolDefinition &tool : *candidates) {
            if (results.size() >= PaletteSearch::kMaxResults)
                return results;
            if (PaletteSearch::matches(tool, q))
                results << tool;
        }
    }
    return results;
}
