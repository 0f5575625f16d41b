// The session's poll: packets in, the handshake and settings transfer, and
// the watch over a running match's connection.
#include "net/session.h"

#include <algorithm>
#include <cstring>

namespace zknet {

namespace {

// Carries a session from the first hello to a running match and then watches for silence. The
// guest repeats its hello until the host answers with the size of the settings, acknowledges
// chunks until the blob is whole, starts its game and reports ready; the host then starts its own
// game and replies with a start. Polling reads packets first and checks the timers afterwards, so
// lost messages are repeated from the current progress. The session id filters packets, and
// settings_key ties acknowledgements to this transfer.
constexpr uint32_t CHUNK_BYTES = 1024;
// Chunks in flight beyond the ones the guest has acknowledged.
constexpr uint32_t CHUNK_WINDOW = 32;
// A flood of datagrams can't hold the main loop up for longer than this.
constexpr int PACKETS_PER_POLL = 64;

// For 2500 bytes of settings, chunks 0 and 1 have 1024 bytes, chunk 2 has 452 and any later index
// gives 0.
uint32_t chunk_length(uint32_t settings_size, uint32_t index)
{
    uint64_t from = uint64_t(index) * CHUNK_BYTES;
    uint64_t left = settings_size > from ? settings_size - from : 0;
    return uint32_t(std::min<uint64_t>(left, CHUNK_BYTES));
}

} // namespace

// The time passed in is kept in the session, since sending and the handlers called from here stamp
// with it.
void Session::poll(double now)
{
    this->now = now;
    if (state == 2)
        return;
    // Zero marks a clock that hasn't started, so a first poll at time 0 stores a tiny value
    // instead.
    if (handshake_start == 0) {
        handshake_start = now == 0 ? 1e-9 : now;
        last_received = handshake_start;
    }
    // The guest's game start may have taken long within the previous poll, whose time was then out
    // of date. The clocks restart here with a fresh one.
    if (restart_clocks) {
        restart_clocks = false;
        handshake_start = now;
        last_received = now;
    }

    for (int i = 0; i < PACKETS_PER_POLL; ++i) {
        // A handler may have ended the session; packets still waiting then stay unread.
        if (state == 2)
            return;
        if (!link->receive(datagram))
            break;
        // Has to come before the type and the id are read from the header.
        if (!is_session_packet(datagram.data(), datagram.size()))
            continue;
        unsigned char type = datagram[4];
        uint64_t id = packet_session_id(datagram.data());
        // The host learns the id from a hello, so until then it drops every other type, and also
        // hellos with another id if one was configured. A guest knows its id from construction.
        if (!session_id_known) {
            if (type != PACKET_HELLO || (config.session_id != 0 && id != config.session_id))
                continue;
        } else if (id != session_id) {
            continue;
        }
        ByteReader reader(datagram.data() + PACKET_HEADER_BYTES, datagram.size() - PACKET_HEADER_BYTES);
        take_packet(type, id, reader);
        // Any packet of this session shows that the peer is there.
        last_received = now;
        // This follows the handler, so a leave packet ends the session without first announcing
        // that the connection is back.
        if (interrupted && state != 2) {
            interrupted = false;
            events.push_back({2, ""});
        }
    }
    if (state != 2)
        watch_clocks();
}

// Does the timed work after the packets are read: time-outs first, then whatever message is due
// for this side's stage.
void Session::watch_clocks()
{
    if (state == 1) {
        // Loss is tested before interruption, so a long gap between polls can end the match
        // without an interruption event.
        if (now - last_received > config.lost_ms) {
            end(3, "The connection to your opponent was lost.");
            return;
        }
        if (!interrupted && now - last_received > config.interrupt_ms) {
            interrupted = true;
            events.push_back({1, "Connection interrupted"});
        }
        // A running match sends at least one packet every 50 ms.
        if (now - last_sent >= 50)
            send_inputs();
        return;
    }
    if (is_host) {
        // A host waits for its first hello without a time-out.
        if (peer_name.empty())
            return;
        if (now - handshake_start > config.handshake_ms) {
            end(6, "Your opponent couldn't finish connecting.");
            return;
        }
        // Once the host's game has begun there is nothing left to repeat from here; take_ready
        // answers each ready itself.
        if (now - last_handshake_sent < 100 || game_begun)
            return;
        if (answer_acked) {
            // Without progress for this long, the whole window goes again from the first chunk the
            // guest lacks.
            if (now - last_chunks_sent >= std::max(2 * ping_ms, 300.0)) {
                send_chunks(chunks_done, chunks_done + CHUNK_WINDOW);
                last_chunks_sent = now;
            }
        } else if (answers_sent <= 9 && now - last_handshake_sent >= 200) {
            send_answer();
        }
        return;
    }
    if (now - handshake_start > config.handshake_ms) {
        end(6, "Couldn't reach the host: check the address, and that the host's game is waiting.");
        return;
    }
    // Spaces the guest's repeats at least 100 ms apart.
    if (now - last_handshake_sent < 100)
        return;
    // A peer name or a chunk count shows that the answer arrived. From then on the guest repeats
    // its progress, or its ready until the host starts.
    if (chunk_count != 0 || !peer_name.empty()) {
        if (game_begun)
            send_ready();
        else
            send_chunk_ack();
    } else {
        send_hello();
    }
    last_handshake_sent = now;
}

// The field order has to match take_hello. The settings text comes last and is left out when
// empty, which the host reads as no text.
void Session::send_hello()
{
    auto packet = packet_header(PACKET_HELLO, session_id);
    put16(packet, 2);
    put_text8(packet, identity.game_id);
    put_text8(packet, identity.version);
    put64(packet, identity.rom_check);
    put_text8(packet, identity.name);
    put8(packet, unsigned(config.input_delay));
    if (!identity.settings_text.empty())
        put_text16(packet, identity.settings_text);
    send_packet(packet);
}

void Session::send_chunk_ack()
{
    auto packet = packet_header(PACKET_CHUNK_ACK, session_id);
    // The count travels as two 16-bit halves, low half first; take_chunk_ack reads them back as
    // one 32-bit number.
    put16(packet, chunks_done & 0xFFFF);
    put16(packet, chunks_done >> 16);
    put64(packet, settings_key);
    send_packet(packet);
}

void Session::send_ready()
{
    auto packet = packet_header(PACKET_READY, session_id);
    put64(packet, settings_key);
    send_packet(packet);
}

// Announces the blob's size, chunk count and key, which the guest needs before it can accept a
// chunk.
void Session::send_answer()
{
    auto packet = packet_header(PACKET_ANSWER, session_id);
    put_text8(packet, identity.name);
    put32(packet, settings_size);
    put32(packet, chunk_count);
    put64(packet, settings_key);
    if (!identity.settings_text.empty())
        put_text16(packet, identity.settings_text);
    // Counted because both callers stop after ten answers.
    ++answers_sent;
    send_packet(packet);
    last_handshake_sent = now;
}

// Sends chunks from the first index up to but not including the second, cut off at the last chunk.
// A range beyond the end sends nothing.
void Session::send_chunks(uint32_t from, uint32_t to)
{
    uint32_t stop = std::min(chunk_count, to);
    for (uint32_t i = from; i < stop; ++i) {
        uint32_t length = chunk_length(settings_size, i);
        auto packet = packet_header(PACKET_CHUNK, session_id);
        put32(packet, i);
        put16(packet, length);
        const unsigned char* data = settings.data() + size_t(i) * CHUNK_BYTES;
        packet.insert(packet.end(), data, data + length);
        send_packet(packet);
    }
    last_handshake_sent = now;
}

// Passes a packet on only if it fits this side's role and stage, so late, repeated or misplaced
// ones change nothing here.
void Session::take_packet(unsigned char type, uint64_t id, ByteReader& reader)
{
    switch (type) {
    case PACKET_HELLO:
        if (is_host && state == 0)
            take_hello(id, reader);
        break;
    case PACKET_ANSWER:
        // Only the first valid answer counts: it sets the chunk count, or begins the game at once
        // when the settings are empty.
        if (!is_host && state == 0 && chunk_count == 0 && !game_begun)
            take_answer(reader);
        break;
    case PACKET_REFUSAL:
        if (!is_host && state == 0)
            take_refusal(reader);
        break;
    case PACKET_CHUNK:
        if (!is_host && state == 0 && chunk_count != 0 && !game_begun)
            take_chunk(reader);
        break;
    case PACKET_CHUNK_ACK:
        if (is_host && state == 0 && !game_begun)
            take_chunk_ack(reader);
        break;
    case PACKET_READY:
        // Also accepted while the match runs, because a guest whose start was lost keeps sending
        // ready.
        if (is_host && !peer_name.empty())
            take_ready(reader);
        break;
    case PACKET_START:
        if (!is_host && game_begun)
            begin_match();
        break;
    case PACKET_INPUTS:
        // Inputs show a waiting guest that the host has started.
        if (!is_host && game_begun && state == 0)
            begin_match();
        if (state == 1)
            take_inputs(reader);
        break;
    case PACKET_LEAVE:
        // The reason byte is optional; a leave without one keeps the default of 0.
        if (reader.remaining() > 0)
            peer_leave_reason = reader.get8();
        end(2, "Your opponent left the match.");
        break;
    default:
        // Other types only keep the connection alive.
        break;
    }
}

// Checks that both sides can play together, then takes the first matching hello as the peer. A
// repeated hello passes the checks again but can only bring another answer.
void Session::take_hello(uint64_t id, ByteReader& reader)
{
    unsigned protocol = reader.get16();
    std::string game_id = reader.get_text8();
    std::string version = reader.get_text8();
    uint64_t rom_check = reader.get64();
    std::string name = clean_text(reader.get_text8(), 10);
    reader.get8();  // the guest's input delay: the host keeps its own
    // The required fields end here. What follows is optional, and a damaged settings text is
    // treated as none.
    if (!reader.ok)
        return;
    std::string text;
    if (reader.remaining() > 0) {
        std::string raw = reader.get_text16();
        if (reader.ok)
            text = clean_text(raw, 900);
    }

    int reason = 0;
    std::string why;
    // The version is compared first, so players with different versions hear about that rather
    // than about a game or file mismatch.
    if (protocol != 2 || version != identity.version) {
        reason = 1;
        why = "Your opponent has " + version_text(version) + ", you have " + identity.version
            + ": you both need the same version.";
    } else if (game_id != identity.game_id) {
        reason = 2;
        why = "Your opponent is playing another game.";
    } else if (rom_check != identity.rom_check) {
        reason = 3;
        why = "Your game files (the ROM) aren't the same as your opponent's.";
    }
    if (reason != 0) {
        // Uses the hello's own id, as the session may not have taken one yet and the guest drops
        // packets with any other.
        auto packet = packet_header(PACKET_REFUSAL, id);
        put8(packet, unsigned(reason));
        put_text8(packet, identity.version);
        send_packet(packet);
        send_packet(packet);
        end(5, why);
        return;
    }

    if (!session_id_known) {
        session_id = id;
        session_id_known = true;
        // A new key for this transfer: acknowledgements have to repeat it, and so does a ready
        // that arrives before any acknowledgement.
        settings_key = new_session_id();
        link->settle();
        handshake_start = now;
        peer_name = name.empty() ? "PLAYER 2" : name;
        peer_settings_text = text;
        // The game may touch the blob, but its size was fixed when the
        // session was made and is what the answer announces.
        size_t size = settings.size();
        // Runs before the first answer and only once, so all chunks are cut from the same bytes.
        game->fit_settings(peer_settings_text, settings);
        // Cuts off added bytes, or fills missing ones with zeros.
        settings.resize(size);
        std::string line = "a player's hello: " + peer_name;
        if (!peer_settings_text.empty())
            line += " (" + peer_settings_text + ")";
        say(line + "; sending the settings");
    }
    // Sends the first answer at once; repeated hellos get another only after 100 ms, up to ten in
    // all.
    if (!answer_acked && answers_sent <= 9 && (answers_sent == 0 || now - last_handshake_sent >= 100))
        send_answer();
}

void Session::take_answer(ByteReader& reader)
{
    std::string name = clean_text(reader.get_text8(), 10);
    uint32_t size = reader.get32();
    uint32_t count = reader.get32();
    uint64_t key = reader.get64();
    // The size is bounded before memory is set aside for it, and the count has to be the size
    // divided by 1024, rounded up: 2500 bytes need exactly 3 chunks.
    if (!reader.ok || size > config.max_settings_bytes || uint64_t(count) != (uint64_t(size) + 1023) / 1024)
        return;
    std::string text;
    if (reader.remaining() > 0) {
        std::string raw = reader.get_text16();
        if (reader.ok)
            text = clean_text(raw, 900);
    }
    peer_settings_text = text;
    settings_key = key;
    link->settle();
    peer_name = name.empty() ? "PLAYER 1" : name;
    say("the host answered (" + peer_name + "): its settings, " + std::to_string(size) + " bytes");
    settings_size = size;
    chunk_count = count;
    settings.assign(size, 0);
    chunks_got.assign(count, false);
    // An acknowledgement of 0 chunks asks the host for the first window. Empty settings have
    // nothing to fetch, so the game starts right away.
    if (count > 0) {
        send_chunk_ack();
        last_handshake_sent = now;
    } else {
        start_guest_game();
    }
}

// The reason numbers match those take_hello sends; an unknown one gets a general message.
void Session::take_refusal(ByteReader& reader)
{
    unsigned reason = reader.get8();
    std::string version = version_text(reader.get_text8());
    if (!reader.ok)
        return;
    std::string why;
    switch (reason) {
    case 1:
        why = "The host has " + version + ", you have " + identity.version + ": you both need the same version.";
        break;
    case 2: why = "The host is playing another game."; break;
    case 3: why = "Your game files (the ROM) aren't the same as the host's."; break;
    default: why = "The host couldn't take you."; break;
    }
    end(5, why);
}

// Chunks may arrive in any order and more than once. Each goes to its fixed place in the blob, so
// a repeat only writes that place again.
void Session::take_chunk(ByteReader& reader)
{
    uint32_t index = reader.get32();
    uint32_t length = reader.get16();
    if (!reader.ok || index >= chunk_count)
        return;
    // Every chunk fills its whole slot: a short one would leave zero bytes
    // where the host's blob has data, and the two games would start from
    // different settings.
    if (length != chunk_length(settings_size, index))
        return;
    const unsigned char* data = reader.get_bytes(length);
    if (!data)
        return;
    size_t at = size_t(index) * CHUNK_BYTES;
    if (at + length > settings.size())
        return;
    std::memcpy(settings.data() + at, data, length);
    chunks_got[index] = true;
    // Counts only the unbroken run from the start: with chunks 0, 1 and 3 here it is 2, and when
    // chunk 2 arrives it jumps to 4.
    while (chunks_done < chunk_count && chunks_got[chunks_done])
        ++chunks_done;
    // Repeats are acknowledged too, in case the earlier acknowledgement was lost.
    send_chunk_ack();
    if (chunks_done == chunk_count) {
        say("the host's settings all here: starting the game");
        start_guest_game();
    }
}

void Session::start_guest_game()
{
    // From here on further chunks are ignored and the timer repeats ready instead of the chunk
    // progress.
    game_begun = true;
    // The game gets the peer's text before it begins, as on the host.
    game->peer_text(peer_settings_text);
    if (!game->begin(settings)) {
        // Sends leave packets too, so the host doesn't wait for a ready that won't come.
        fail_start();
        return;
    }
    // A slow start counts against neither the handshake nor the silence.
    restart_clocks = true;
    send_ready();
}

// The first valid acknowledgement proves that the answer arrived and opens the window; later ones
// slide it forward.
void Session::take_chunk_ack(ByteReader& reader)
{
    uint32_t count = reader.get32();
    uint64_t key = reader.get64();
    if (!reader.ok || key != settings_key)
        return;
    bool was_acked = answer_acked;
    answer_acked = true;
    if (!was_acked) {
        if (count <= chunk_count)
            chunks_done = std::max(chunks_done, count);
        send_chunks(chunks_done, chunks_done + CHUNK_WINDOW);
        last_chunks_sent = now;
    } else if (chunks_done < count && count <= chunk_count) {
        // Send only what this progress newly opens of the window.
        uint32_t old = chunks_done;
        chunks_done = count;
        last_chunks_sent = now;
        // Going from 0 to 1 sends just chunk 32, as 0 to 31 were already sent. A jump from 0 to 40
        // sends 40 to 71, skipping what the guest already has.
        send_chunks(std::max(old + CHUNK_WINDOW, count), count + CHUNK_WINDOW);
    }
}

void Session::take_ready(ByteReader& reader)
{
    // If every chunk acknowledgement was lost, a ready with the right key stands in for them.
    if (!answer_acked) {
        uint64_t key = reader.get64();
        if (!reader.ok || key != settings_key)
            return;
        answer_acked = true;
    }
    // Repeated readies mustn't start the host's game a second time.
    if (!game_begun) {
        say("the player's game is ready: starting this one");
        game_begun = true;
        game->peer_text(peer_settings_text);
        if (!game->begin(settings)) {
            end(5, "The game couldn't start.");
            return;
        }
    }
    // Does nothing once the match runs, so a repeated ready only brings another start.
    begin_match();
    // Every ready gets a start, which covers a lost start.
    send_packet(packet_header(PACKET_START, session_id));
}

} // namespace zknet
