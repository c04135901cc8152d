#include "faxcall.h"

#include <QFile>

#include <spandsp.h>

static_assert(FaxCall::CompletedOk == T30_ERR_OK);

namespace {

// 20 ms of audio at 8000 samples a second.
constexpr int BlockSamples = 160;
// A call that has not ended after this much audio (an hour) never will.
constexpr long MaxBlocks = 3600L * 8000 / BlockSamples;

struct Endpoint
{
    fax_state_t *fax = nullptr;
    t30_state_t *t30 = nullptr;
    int code = -1;
    bool ended = false;

    explicit Endpoint(bool calling)
    {
        fax = fax_init(nullptr, calling);
        t30 = fax_get_t30_state(fax);
        // Both ends offer what a modern fax machine offers; the pages are what is tested.
        t30_set_ecm_capability(t30, true);
        t30_set_supported_compressions(t30, T30_SUPPORT_T4_1D_COMPRESSION |
                                                T30_SUPPORT_T4_2D_COMPRESSION |
                                                T30_SUPPORT_T6_COMPRESSION);
        t30_set_phase_e_handler(t30, &Endpoint::phaseE, this);
        fax_set_transmit_on_idle(fax, true);
    }
    ~Endpoint() { fax_free(fax); }
    Endpoint(const Endpoint &) = delete;
    Endpoint &operator=(const Endpoint &) = delete;

    static void phaseE(t30_state_t *, void *user, int completionCode)
    {
        auto *self = static_cast<Endpoint *>(user);
        self->code = completionCode;
        self->ended = true;
    }

    // One block of this endpoint's audio into the other endpoint.
    void talkTo(Endpoint &other)
    {
        int16_t block[BlockSamples] = {};
        const int made = fax_tx(fax, block, BlockSamples);
        fax_rx(other.fax, block, made > 0 ? made : BlockSamples);
    }
};

} // namespace

namespace FaxCall {

Outcome send(const QString &sentPath, const QString &receivedPath)
{
    Endpoint sender(true);
    Endpoint receiver(false);
    t30_set_tx_file(sender.t30, QFile::encodeName(sentPath).constData(), -1, -1);
    t30_set_rx_file(receiver.t30, QFile::encodeName(receivedPath).constData(), -1);

    long blocks = 0;
    for (; blocks < MaxBlocks && !(sender.ended && receiver.ended); ++blocks) {
        sender.talkTo(receiver);
        receiver.talkTo(sender);
    }

    Outcome outcome;
    outcome.sendingCode = sender.code;
    outcome.receivingCode = receiver.code;
    outcome.sendingText = QString::fromUtf8(t30_completion_code_to_str(sender.code));
    outcome.receivingText = QString::fromUtf8(t30_completion_code_to_str(receiver.code));
    t30_stats_t stats;
    t30_get_transfer_statistics(sender.t30, &stats);
    outcome.pagesSent = stats.pages_tx;
    t30_get_transfer_statistics(receiver.t30, &stats);
    outcome.pagesReceived = stats.pages_rx;
    outcome.audioSeconds = double(blocks) * BlockSamples / 8000;
    return outcome;
}

} // namespace FaxCall
