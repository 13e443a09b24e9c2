#pragma once

// Qt
#include <QSize>
#include <QString>

// System
#include <functional>

// The values the service client works with: the connection block of the
// settings and the account. The application fills them from its settings;
// tests set them directly.
struct VelmoraSettings
{
    // Time-outs in ms: long sessions (uploads) and the short session.
    int longConnect = 60000;
    int longSend = 30000;
    int longRecv = 30000;
    int shortConnect = 60000;
    int shortSend = 30000;
    int shortRecv = 30000;

    int retryCount = 3;          // never stored
    int silentDelay = 10000;     // Inet_SilentDelay, ms between attempts
    int shortUserDelay = 60000;  // Inet_ShortUserDelay, the retry dialog's countdown
    int timerPeriod = 1000;      // Inet_TimerPeriod, the retry dialog's tick
    int imageIndent = 600000;    // Inet_Image_Indent, ms: the identification window
    bool testUpload = false;     // upload to the test handler

    QString user;                // VelmoraUSER
    QString password;            // VelmoraPassword
    QString shopperId;           // Shopper_ID
    QString boundary;            // HTTP_Boundary; empty: the built-in one
    QString sourceName = "ZEL_"; // CZELApp::GetSourceName
    QSize largeTNSize{500, 500}; // CZELApp::GetLargeTNSize
    bool velmoraDump = false;    // VelmoraDump: keep a copy of each upload body
    QString dumpPath;            // where that copy goes

    // Told when the service hands out a customer id, so it can be stored.
    std::function<void(const QString&)> storeShopperId;
};

// The boundary of the upload forms when the setting is empty.
inline const char* const DefaultHttpBoundary = "----1o7o4357030g2";
