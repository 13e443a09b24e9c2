#pragma once

// Local
#include "core/thread/Thread.h"
#include "service/client/VelmoraSession.h"

// Qt
#include <QString>

// System
#include <cstdint>
#include <vector>

class CVelmoraUploader;
class CVLException;

// The worker thread that carries out the HTTP steps of one full-size upload
// for its job: it opens the POST and sends the head with the body's total
// length, writes the body one chunk per command (reading each chunk from the
// image file as it goes), and collects the status code and reply.
//
// Every failure reaches the job only as its InetErrors event with an error
// text: error code 0 for the connection and writing steps, 1000 for a failed
// response. A step that finds no open request does nothing.
//
// The job owns it and posts it one command per step; it never outlives the
// job. OnRequestSent and IsStopping run on this thread (the session is
// synchronous) and touch only the job's events.
class CChunkUploader : public CThread, public IUploader
{
public:
    // FinishChunks waits until the chunks written so far have left this
    // machine: the job's pause and stop act on a body that no longer moves.
    enum Command : std::uint32_t {
        GetConnection = 9,
        SendChunk = 10,
        GetStatusCode = 11,
        CloseConnection = 12,
        FinishChunks = 13
    };
    static constexpr int ConnectionError = 0;
    static constexpr int ResponseError = 1000;

    explicit CChunkUploader(CVelmoraUploader& job);
    ~CChunkUploader() override;

    void OnRequestSent(std::uint32_t bytes) override;
    void OnResponseReceived(std::uint32_t bytes) override;
    bool IsStopping() const override;

    // Body bytes handed to the session so far; sender thread, or after it ended.
    std::int64_t BytesWritten() const { return m_written; }

protected:
    std::uint32_t ThreadBody() override;

private:
    void DoGetConnection();
    void DoSendChunk();
    void DoGetStatusCode();
    void DoFinishChunks();
    void DoClose();
    void readAhead();
    void failStep(const char* scope, const QString& text);
    QString fileName() const;

    CVelmoraUploader& m_job;
    std::int64_t m_total = 0;
    std::int64_t m_written = 0;
    std::uint32_t m_chunkSize = 10000;
    int m_sleepMs = 0;
    std::vector<char> m_chunk;
    std::int64_t m_readAhead = 0; // bytes of the next chunk already in m_chunk
};
