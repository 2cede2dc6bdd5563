/*
 * Decides which catalogue tools a palette query finds and in what order. matches first tries the
 * query, only lower-cased, as a substring of a tool's name, summary, category title or an accepted
 * extension. Failing that, it splits the folded query into words, drops French filler words, and
 * requires every remaining word to be found in the tool's folded texts: as typed, without an
 * infinitive ending, or through the English terms of the action-word table. paletteResults runs
 * matches over the built-ins then the extras, ranks hits by how closely the name answers, and
 * keeps the first kMaxResults.
 */
#include "palettesearch.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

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
    // Built once on first call. Stems are already folded, since they are compared with folded
    // words, and a word may meet several rows: "extrait" begins with both "extrai" and "extrait",
    // so it gets "extract" and "clip".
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
        // The nouns and verbs of the summaries, for the English words of the names they describe.
        {u"fond"_s, {u"background"_s}},
        {u"arriere-plan"_s, {u"background"_s}},
        {u"arriere"_s, {u"background"_s}},
        {u"detoura"_s, {u"background"_s}},
        {u"transparen"_s, {u"background"_s}},
        {u"texte"_s, {u"text"_s}},
        {u"dossier"_s, {u"folder"_s}},
        {u"repertoire"_s, {u"folder"_s}},
        {u"fichier"_s, {u"file"_s}},
        {u"sonore"_s, {u"audio"_s}},
        {u"musique"_s, {u"audio"_s}},
        {u"voix"_s, {u"voice"_s, u"speak"_s}},
        {u"parle"_s, {u"speak"_s}},
        {u"dicte"_s, {u"speak"_s}},
        {u"transcri"_s, {u"transcri"_s, u"to text"_s}},
        {u"reunion"_s, {u"meeting"_s}},
        {u"chapitre"_s, {u"chapters"_s}},
        {u"note"_s, {u"notes"_s}},
        {u"bruit"_s, {u"denoise"_s, u"cleaner"_s}},
        {u"resolution"_s, {u"upscale"_s}},
        {u"trembl"_s, {u"stabilize"_s}},
        {u"incrust"_s, {u"burn"_s}},
        {u"recadr"_s, {u"export"_s, u"remover"_s}},
        {u"carre"_s, {u"square"_s}},
        {u"reseau"_s, {u"social"_s}},
        {u"extrait"_s, {u"clip"_s, u"extract"_s}},
        {u"bande"_s, {u"black bar"_s}},
        {u"metadonnee"_s, {u"metadata"_s}},
        {u"planche"_s, {u"contact sheet"_s}},
        {u"photo"_s, {u"image"_s}},
        {u"taille"_s, {u"resize"_s, u"size"_s}},
        {u"icone"_s, {u"icon"_s}},
        {u"miroir"_s, {u"flip"_s}},
        {u"retourn"_s, {u"flip"_s}},
        {u"couleur"_s, {u"color"_s}},
        {u"capture"_s, {u"screenshot"_s}},
        {u"passe"_s, {u"password"_s}},
        {u"facture"_s, {u"invoice"_s}},
        {u"devis"_s, {u"quote"_s}},
        {u"courriel"_s, {u"email"_s}},
        {u"mail"_s, {u"email"_s}},
        {u"publication"_s, {u"post"_s}},
        {u"plan"_s, {u"outline"_s}},
        {u"contrat"_s, {u"contract"_s}},
        {u"tache"_s, {u"tasks"_s}},
        {u"liste"_s, {u"bullet points"_s, u"checklist"_s}},
        {u"puce"_s, {u"bullet points"_s}},
        {u"nom"_s, {u"name"_s, u"rename"_s}},
        {u"empreinte"_s, {u"hash"_s}},
        {u"somme"_s, {u"checksum"_s}},
        {u"disque"_s, {u"disk"_s}},
        {u"espace"_s, {u"space"_s}},
        {u"decompress"_s, {u"extractor"_s}},
        {u"lien"_s, {u"link"_s, u"url"_s}},
        {u"adresse"_s, {u"url"_s}},
        {u"article"_s, {u"url"_s}},
        {u"presse-papier"_s, {u"clipboard"_s}},
        {u"copie"_s, {u"clipboard"_s}},
        {u"horodat"_s, {u"timestamp"_s}},
        {u"date"_s, {u"timestamp"_s}},
        {u"projet"_s, {u"project"_s}},
        {u"livr"_s, {u"deliverable"_s}},
        {u"temps"_s, {u"time"_s}},
        {u"encod"_s, {u"encode"_s}},
        {u"decod"_s, {u"decode"_s}},
        {u"valid"_s, {u"formatter"_s}},
        {u"formate"_s, {u"formatter"_s}},
        {u"expression"_s, {u"regex"_s}},
        {u"remplissage"_s, {u"lorem"_s}},
        {u"blanc"_s, {u"white"_s}},
    };
    return table;
}

// Words of a query that say nothing of a tool: "enlever le fond" is read as "enlever fond".
bool isFiller(const QString &foldedWord) {
    // Compared with folded words, so "à" arrives as "a"; "l" and "d" are what elisions such as
    // "l'image" leave once the apostrophe splits them.
    static const QSet<QString> fillers{u"le"_s,  u"la"_s,   u"les"_s, u"l"_s,    u"un"_s,  u"une"_s,  u"des"_s,
                                       u"de"_s,  u"du"_s,   u"d"_s,   u"au"_s,   u"aux"_s, u"et"_s,   u"a"_s,
                                       u"en"_s,  u"pour"_s, u"mon"_s, u"ma"_s,   u"mes"_s, u"ce"_s,   u"cette"_s,
                                       u"ces"_s, u"avec"_s, u"sur"_s, u"dans"_s, u"par"_s, u"vers"_s, u"son"_s,
                                       u"sa"_s,  u"ses"_s,  u"the"_s, u"of"_s};
    return fillers.contains(foldedWord);
}

// A word still being typed is compared with the stems from this many letters on.
constexpr qsizetype kPartialWord = 4;

// The word without a French infinitive ending ("exporter" → "export"), or empty.
QString withoutInfinitive(const QString &word) {
    // "exporter" (8 letters, ending in "er") gives "export"; "lire" (4) gives empty, so short
    // words are matched only as typed or through the table.
    if (word.size() < 6)
        return {};
    for (const QString &ending : {u"er"_s, u"ir"_s, u"re"_s})
        if (word.endsWith(ending))
            return word.chopped(2);
    return {};
}

bool plainMatch(const ToolDefinition &tool, const QString &lowerQuery) {
    // These checks use the query as typed, lower-cased only: accents must match and a phrase must
    // appear in one piece, which the word test below relaxes.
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
    // Accepted extensions are lines of their own, so a query word such as "pdf" finds the tools
    // that accept that type.
    parts << tool.acceptedExtensions;
    return fold(parts.join(u'\n'));
}

bool wordMatches(const QString &text, const QString &word) {
    // Three tries in order. For "fusionner": it is not in an English name, nor is its stem
    // "fusionn", but actionTerms gives "merge", which a merge tool's name contains.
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
    // NFKD splits a letter from its accent ("é" into "e" plus a combining mark), which the loop
    // drops; case folding comes last, so "Éditer" becomes "editer".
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
    // The query is folded first, so "Sous-Titres, PDF" yields "sous-titres" and "pdf"; a run of
    // separators yields no empty word.
    return fold(query).split(separators, Qt::SkipEmptyParts);
}

QStringList actionTerms(const QString &foldedWord) {
    QStringList terms;
    for (const ActionWord &a : actionWords()) {
        // A row applies when the word begins with its stem ("compression" with "compress") or,
        // from four letters on, when the stem begins with the word ("redi" with "redimension");
        // under four letters, such as "red", only the first rule applies.
        const bool typedInFull = foldedWord.startsWith(a.stem);
        const bool beingTyped = foldedWord.size() >= kPartialWord && a.stem.startsWith(foldedWord);
        if (typedInFull || beingTyped)
            terms << a.terms;
    }
    // Rows can share terms: "detourage" meets both "detour" and "detoura", whose "background" is
    // kept once.
    terms.removeDuplicates();
    return terms;
}

bool matches(const ToolDefinition &tool, const QString &lowerQuery) {
    // An empty query matches every tool; otherwise the plain substring test runs first, and the
    // word test only when it fails.
    if (lowerQuery.isEmpty() || plainMatch(tool, lowerQuery))
        return true;
    // words() folds the query, so "Enlever le fond" becomes "enlever", "le", "fond", and "le" is
    // dropped below.
    QStringList queryWords = words(lowerQuery);
    // A query of filler words alone is still searched for.
    if (queryWords.size() > 1) {
        QStringList kept;
        for (const QString &w : std::as_const(queryWords))
            if (!isFiller(w))
                kept << w;
        if (!kept.isEmpty())
            queryWords = kept;
    }
    // Reached for a query of punctuation alone, such as "?!", which splits into no words.
    if (queryWords.isEmpty())
        return false;
    const QString text = haystack(tool);
    // Each word is looked for separately and anywhere in the texts, so order does not count: "fond
    // enlever" finds what "enlever fond" finds.
    return std::all_of(queryWords.begin(), queryWords.end(), [&](const QString &w) { return wordMatches(text, w); });
}

} // namespace PaletteSearch

namespace {

// How closely a tool's name answers the query: 0 the name itself, 1 its beginning, 2 anywhere in
// it, 3 elsewhere (summary, category, types, French words). Accents and case aside.
int nameRank(const ToolDefinition &tool, const QString &foldedQuery) {
    // With a tool named "Image Resize", the query "image" ranks 1 and "resize" ranks 2.
    const QString name = PaletteSearch::fold(tool.name);
    if (name == foldedQuery)
        return 0;
    if (name.startsWith(foldedQuery))
        return 1;
    if (name.contains(foldedQuery))
        return 2;
    return 3;
}

} // namespace

QList<ToolDefinition> paletteResults(const QString &query, const QList<ToolDefinition> &builtIn,
                                     const QList<ToolDefinition> &extras) {
    // q goes to matches, which folds again for its word test; folded is also trimmed with inner
    // spaces collapsed, so "  image  resize " still ranks 0 against "Image Resize".
    const QString q = query.toLower();
    const QString folded = PaletteSearch::fold(query.simplified());
    QList<std::pair<int, ToolDefinition>> found;
    for (const QList<ToolDefinition> *candidates : {&builtIn, &extras})
        for (const ToolDefinition &tool : *candidates)
            if (PaletteSearch::matches(tool, q))
                found.append({folded.isEmpty() ? 3 : nameRank(tool, folded), tool});
    // The name's own matches first; otherwise the built-ins then the extras, in catalog order.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<ToolDefinition> results;
    for (const auto &[rank, tool] : std::as_const(found)) {
        // The cut comes after sorting, so a close name match among the extras can push out weaker
        // built-in hits.
        if (results.size() >= PaletteSearch::kMaxResults)
            break;
        results << tool;
    }
    return results;
}
