// English texts of the settings' keys.
#include "settings/texts.h"

namespace texts {
namespace {

// Looks up the English text for a key and fills in its placeholders. The table ties each key to
// its name and its text, and find is the one place that searches it. name and str turn a missing
// row into an empty result, and format builds on str, so a key without a row gives an empty text
// there too.
struct Row {
    Key key;
    const char* name;
    const char* english;
};

// A word in braces, such as {file}, is a placeholder and must match the argument name that callers
// give to format, letter for letter.
constexpr Row rows[] = {
    {Key::G_WHY_NOT_FOUND, "G_WHY_NOT_FOUND", "{file} wasn't found."},
    {Key::G_WHY_NOT_A_SET, "G_WHY_NOT_A_SET",
     "{file} isn't one of this game's sets: zk4zamct, zk4zam, zk4halvn, zk4cart or zk4 (the usual set names)."},
    {Key::G_WHY_NO_BIOS, "G_WHY_NO_BIOS", "orvex2.zip (the ORVEX 2 BIOS) isn't beside it."},
    {Key::G_WHY_NO_DISC, "G_WHY_NO_DISC", "Its disc, {file}, isn't beside it (or in a folder named after the set)."},
    {Key::DATA_COPIED, "DATA_COPIED",
     "Settings and saves are now kept in the game's folder: yours were copied there from your user data folder, "
     "which still has them."},
    {Key::DATA_USER_LOCKED, "DATA_USER_LOCKED",
     "Settings and saves are kept in your user data folder: the game's folder can't be written to."},
    {Key::DATA_USER_SYSTEM, "DATA_USER_SYSTEM",
     "Settings and saves are kept in your user data folder: the game is in a system folder."},
    {Key::DATA_USER_HIDDEN_COPY, "DATA_USER_HIDDEN_COPY",
     "Settings and saves are kept in your user data folder until you move the app with the Finder: macOS is "
     "running a hidden copy of it."},
    {Key::DATA_USER_NO_ROOM, "DATA_USER_NO_ROOM",
     "Settings and saves stay in your user data folder: there isn't room in the game's folder to copy them."},
    {Key::DATA_USER_COPY_FAILED, "DATA_USER_COPY_FAILED",
     "Settings and saves stay in your user data folder this time: they couldn't be copied into the game's folder."},
};

// Returns the first matching row, or null when there is none. The row lives in the static table,
// so the pointer stays valid.
const Row* find(Key key)
{
    for (const Row& row : rows) {
        if (row.key == key)
            return &row;
    }
    return nullptr;
}

} // namespace

const char* name(Key key)
{
    const Row* row = find(key);
    return row ? row->name : "";
}

std::string str(Key key)
{
    const Row* row = find(key);
    return row ? row->english : "";
}

std::string format(Key key, std::initializer_list<std::pair<std::string_view, std::string_view>> arguments)
{
    std::string text = str(key);
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find('{', i);
        // Without an opening brace, close becomes npos as well, so the one test below covers both
        // a missing and an unclosed brace and copies the rest as it stands.
        size_t close = open == std::string::npos ? open : text.find('}', open);
        if (close == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        out.append(text, i, open - i);
        // This view points into text, which must stay unchanged during the loop.
        std::string_view wanted(text.data() + open + 1, close - open - 1);
        bool filled = false;
        // The first argument with the wanted name is used; later ones of the same name are
        // ignored.
        for (const auto& [argument, value] : arguments) {
            if (argument == wanted) {
                out += value;
                filled = true;
                break;
            }
        }
        // A placeholder without an argument stays visible rather than vanishing.
        if (!filled)
            out.append(text, open, close - open + 1);
        // Only the template is scanned, so braces inside an inserted value are kept as plain text.
        i = close + 1;
    }
    return out;
}

} // namespace texts
