// What a peer sends the adapter: its packed player settings text (read into
// the peer's records, paired into the cards, merged into the host's blob)
// and the extended blob's texts. Whatever arrives, the records stay within
// their ranges and what was read writes out and reads back alike.
#include "board/board.h"
#include "net/adapter/adapter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void check_card(const orvex2::Zk4Player& card)
{
    require(card.emblem >= 0 && card.emblem <= 174);
    require(card.title >= -2 && card.title <= 6);
    require(card.name.size() <= 20 && card.team.size() <= 20 && card.comment.size() <= 24);
    for (const orvex2::CardEntry& e : card.entries) {
        require(e[2] <= 1);
        for (int k = 3; k < 11; ++k)
            require(e[k] <= 7);
    }
}

bool same_base(const orvex2::Zk4Look& a, const orvex2::Zk4Look& b)
{
    for (int k = 0; k < 4; ++k)
        if (a.items[k] != b.items[k] || a.colours[k] != b.colours[k])
            return false;
    return a.hair == b.hair && a.eyes == b.eyes && a.zk1 == b.zk1 && a.moves == b.moves;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The adapter's text operations never touch the board; one is made once.
    static orvex2::Board board(std::vector<unsigned char>(2 << 20), {}, {});
    static zk4net::Adapter adapter(board);

    std::string text(reinterpret_cast<const char*>(data), size);
    std::string name;
    orvex2::Zk4Look looks[16];
    zk4net::FighterRecord ranks[16];
    orvex2::Zk4Player card;
    int shape = 0;
    bool long_form = false;
    zk4net::unpack_settings(text, name, looks, ranks, &shape, card, &long_form, true);
    require(name.size() <= 48);
    require(shape >= -1 && shape <= 35);
    check_card(card);
    for (const zk4net::FighterRecord& r : ranks)
        require(r.level >= 0 && r.level <= 30 && r.wins >= 0 && r.wins <= 999999 && r.losses >= 0 &&
                r.losses <= 999999);

    // Every look travels as its share code, whatever the limits leave out.
    std::string again = zk4net::pack_settings(name, looks, ranks, 0, card);
    std::string name2;
    orvex2::Zk4Look looks2[16];
    zk4net::FighterRecord ranks2[16];
    orvex2::Zk4Player card2;
    require(zk4net::unpack_settings(again, name2, looks2, ranks2, nullptr, card2, nullptr, true));
    for (int f = 0; f < 16; ++f)
        require(same_base(looks[f], looks2[f]));
    require(again.size() <= 900);

    int32_t tag = zk4net::card_text_tag(text);
    require(tag >= -1 && tag <= 35);

    adapter.is_host = size & 1;
    adapter.peer_text(text);
    require(adapter.side_texts[adapter.is_host ? 1 : 0].size() <= 900);
    check_card(adapter.side_cards[0]);
    check_card(adapter.side_cards[1]);
    std::vector<unsigned char> blob(16, 0);
    adapter.fit_settings(text, blob);
    require(blob.size() == 16);

    std::vector<unsigned char> extended(zk4net::kBlobSize + size, 0);
    if (size)
        std::memcpy(extended.data() + zk4net::kBlobSize, data, size);
    unsigned char flags = 0;
    std::string host, guest;
    if (zk4net::read_blob_texts(extended, flags, host, guest))
        require(zk4net::kBlobSize + 5 + host.size() + guest.size() <= extended.size());
    return 0;
}
