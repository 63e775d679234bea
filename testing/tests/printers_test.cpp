#include "httpclient_testing/printers.h"

#include <gtest/gtest.h>

namespace tavrin::httpclient_testing {
namespace {

using httpclient_core::Accept;
using httpclient_core::ClientConfiguration;
using httpclient_core::ContentType;
using httpclient_core::DataPart;
using httpclient_core::DefaultRetry;
using httpclient_core::FilePart;
using httpclient_core::FilePath;
using httpclient_core::FormUrlEncoded;
using httpclient_core::HttpHeaders;
using httpclient_core::HttpMethod;
using httpclient_core::HttpRequest;
using httpclient_core::HttpResponse;
using httpclient_core::HttpResponseCode;
using httpclient_core::MultipartBody;
using httpclient_core::NameValueCollection;
using httpclient_core::PartHeader;
using httpclient_core::Progress;
using httpclient_core::ProgressResult;
using httpclient_core::QueryParameters;
using httpclient_core::TransactionReport;
using httpclient_core::URL;
using httpclient_core::WebSocketClientConfiguration;
using testing::PrintToString;

TEST(Printers, WriteAMessageAsItWouldStandOnTheWire) {
    const HttpRequest request(HttpMethod::GET, URL("http://host/"),
                              {{"Authorization", "secret"}, {"A", "b"}});
    HttpResponse response;
    response.setResponseCodeAndReason(HttpResponseCode::NOT_FOUND, "Gone");
    response.getResponseBody() << "token=secret";
    const RecordedRequest recorded{HttpMethod::PUT, "http://host/", {}, "body", {}, {}};

    EXPECT_EQ(PrintToString(request), "\nGET http://host/ HTTP/1.1\nAuthorization: ***\nA: b\n\n");
    EXPECT_EQ(PrintToString(request.getHeaders()), "\nAuthorization: ***\nA: b\n");
    EXPECT_EQ(PrintToString(response), "\nHTTP/1.1 404 Gone\n\ntoken=***");
    EXPECT_EQ(PrintToString(recorded), "\nPUT http://host/ HTTP/1.1\n\nbody");
}

TEST(Printers, WriteWhatAFaultServerReceivedLineByLine) {
    ReceivedRequest request;
    request.method = "POST";
    request.target = "/?token=secret";
    request.headerLines = {"Host:h", "broken token=secret", "Cookie: id=secret",
                           "Empty:", "Content-Type: application/json"};
    request.body = "{\"pin\": 1";
    request.bodySize = 100000;

    EXPECT_EQ(PrintToString(request),
              "\nPOST /?token=*** HTTP/1.1\nHost:h\nbroken token=***\nCookie: ***\nEmpty:\n"
              "Content-Type: application/json\n\n{\"pin\": \"***\"... of 100000 bytes");
}

TEST(Printers, WriteSmallValuesAsTheyStandInAMessage) {
    EXPECT_EQ(PrintToString(URL("http://u:secret@host/?a=b")), "http://***@host/?a=b");
    EXPECT_EQ(PrintToString(URL("a\nb\xff")), "a\nb\\xff");
    EXPECT_EQ(PrintToString(QueryParameters({{"a", "b c"}, {"token", "secret"}})),
              "?a=b%20c&token=***");
    EXPECT_EQ(PrintToString(FormUrlEncoded({{"a", "b c"}, {"pin", "1"}})), "a=b+c&pin=***");
    EXPECT_EQ(PrintToString(ContentType("text/html", {{"charset", "utf-8"}})),
              "text/html; charset=utf-8");
    EXPECT_EQ(PrintToString(Accept::parse("text/html, */*;token=secret")),
              "text/html, */*; token=***");
    EXPECT_EQ(PrintToString(FilePath("/tmp/\xc3\xa9")), "\"/tmp/\\xc3\\xa9\"");
    EXPECT_EQ(PrintToString(TransactionReport(2, URL("//u:secret@h"))), "2 redirects, to //***@h");
    EXPECT_EQ(PrintToString(Progress{10, 5, 3, 1}), "downloaded 5 of 10 bytes, uploaded 1 of 3");
    EXPECT_EQ(PrintToString(ProgressResult::CANCEL), "CANCEL");
    EXPECT_EQ(PrintToString(ProgressResult::CONTINUE), "CONTINUE");
    EXPECT_EQ(PrintToString(HttpMethod::PUT), "PUT");
    EXPECT_EQ(PrintToString(HttpResponseCode::OK), "200");
}

TEST(Printers, WriteALineForEachPair) {
    EXPECT_EQ(PrintToString(NameValueCollection{{"sid", "secret"}, {"theme", "dark"}}),
              "\nsid: ***\ntheme: dark\n");
}

TEST(Printers, WriteTheParts) {
    const DataPart data(PartHeader("field", "text/plain").withCustomHeaderValue("Cookie", "secret"),
                        "a\xff");
    const FilePart file(PartHeader("upload"), FilePath("/tmp/x"));
    const DataPart password(PartHeader("password"), "secret");

    EXPECT_EQ(PrintToString(PartHeader("p", "a/b")), "\npart \"p\" of a/b\n");
    EXPECT_EQ(PrintToString(MultipartBody().withPart(data).withPart(file).withPart(password)),
              "\ndata \"field\" of text/plain\nCookie: ***\n\na\\xff\n"
              "\nfile \"upload\"\n\n\"/tmp/x\"\n"
              "\ndata \"password\"\n\n***\n");
}

TEST(Printers, WriteTheSettings) {
    const auto configuration =
        ClientConfiguration().withProxy("http://u:secret@proxy/").withCertificateFile("/ca.pem");
    const auto webSocket =
        WebSocketClientConfiguration().withPingInterval(7).withCustomHandshakeHeaders(
            {{"Authorization", "secret"}});

    EXPECT_EQ(PrintToString(configuration),
              "certificateFile \"/ca.pem\", followRedirects true, maxRedirects 5, resumeOnRetry "
              "false, connectTimeout 5000 ms, responseTimeout 30000 ms, idleTimeout 30000 ms, "
              "idleSpeed 1 bytes/s, maxThreads 4, maxRequestsPerThread 2, proxy "
              "\"http://***@proxy/\"");
    EXPECT_EQ(PrintToString(webSocket),
              "certificateFile \"\", handshakeTimeout 5000 ms, pingInterval 7 ms, "
              "connectErrorRecoveryEnabled false, recoverableConnectErrorCode 407, "
              "reconnectEnabled false, maxReadFrameSize 16384 bytes, maxWriteFrameSize 4096 bytes"
              "\nAuthorization: ***\n");
    EXPECT_EQ(
        PrintToString(DefaultRetry{5, 3, 10, 1000, {}, {}}),
        "maxTotalAttempts 5, maxConsecutiveAttempts 3, backoffBase 10 ms, maxBackoff 1000 ms");
}

TEST(Printers, WriteEnumeratorsByTheirNames) {
    EXPECT_EQ(PrintToString(Completion::ON_CALLING_THREAD), "ON_CALLING_THREAD");
    EXPECT_EQ(PrintToString(Completion::ON_OWN_THREAD), "ON_OWN_THREAD");
    EXPECT_EQ(PrintToString(Completion::WHEN_TOLD), "WHEN_TOLD");
    EXPECT_EQ(PrintToString(ConnectionFault::NONE), "NONE");
    EXPECT_EQ(PrintToString(ConnectionFault::ACCEPT_RST), "ACCEPT_RST");
    EXPECT_EQ(PrintToString(ConnectionFault::REFUSED), "REFUSED");
    EXPECT_EQ(PrintToString(ConnectionFault::MUTE), "MUTE");
    EXPECT_EQ(PrintToString(ConnectionFault::GARBAGE), "GARBAGE");
    EXPECT_EQ(PrintToString(ConnectionFault::HELLO_RST), "HELLO_RST");
    EXPECT_EQ(PrintToString(Framing::LENGTH), "LENGTH");
    EXPECT_EQ(PrintToString(Framing::CHUNKED), "CHUNKED");
    EXPECT_EQ(PrintToString(Framing::UNTIL_CLOSE), "UNTIL_CLOSE");
    EXPECT_EQ(PrintToString(Matching::STRICT), "STRICT");
    EXPECT_EQ(PrintToString(Matching::LOOSE), "LOOSE");
    EXPECT_EQ(PrintToString(ScriptOrder::AS_WRITTEN), "AS_WRITTEN");
    EXPECT_EQ(PrintToString(ScriptOrder::ANY), "ANY");
    EXPECT_EQ(PrintToString(TlsKind::GOOD), "GOOD");
    EXPECT_EQ(PrintToString(TlsKind::EXPIRED), "EXPIRED");
    EXPECT_EQ(PrintToString(TlsKind::NOT_YET_VALID), "NOT_YET_VALID");
    EXPECT_EQ(PrintToString(TlsKind::SELF_SIGNED), "SELF_SIGNED");
    EXPECT_EQ(PrintToString(TlsKind::WRONG_HOST), "WRONG_HOST");
    EXPECT_EQ(PrintToString(TlsKind::UNTRUSTED_CA), "UNTRUSTED_CA");
    EXPECT_EQ(PrintToString(TlsKind::OLD_PROTOCOL), "OLD_PROTOCOL");
}

TEST(Printers, WriteTheNumberOfWhatIsNoEnumerator) {
    EXPECT_EQ(PrintToString(static_cast<Matching>(2)), "2");
    EXPECT_EQ(PrintToString(static_cast<TlsKind>(-1)), "-1");
}

TEST(Printers, WriteWhatIsExpected) {
    EXPECT_EQ(PrintToString(ExpectedRequest(HttpMethod::GET, "//u:secret@h")),
              "\n  method GET\n  URL //***@h\n");
}

}  // namespace
}  // namespace tavrin::httpclient_testing
