#include "httpclient_testing/wire_text.h"

#include <gmock/gmock.h>

#include <sstream>
#include <utility>

namespace tavrin::httpclient_testing {
namespace {

using httpclient_core::DataPart;
using httpclient_core::FilePart;
using httpclient_core::FilePath;
using httpclient_core::HttpHeaders;
using httpclient_core::HttpMethod;
using httpclient_core::HttpRequest;
using httpclient_core::HttpResponse;
using httpclient_core::HttpResponseCode;
using httpclient_core::MultipartBody;
using httpclient_core::PartHeader;
using httpclient_core::URL;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

HttpRequest request(const std::string& url, HttpHeaders headers = {}) {
    return HttpRequest(HttpMethod::PUT, URL(url), std::move(headers));
}

TEST(WireText, ShowsARequestAsItWouldStandOnTheWire) {
    HttpRequest put = request("http://host/path?a=b", {{"X-One", "1"}, {"x-one", "2"}});
    put.setRequestBody("some body");

    EXPECT_EQ(wireText(put),
              "PUT http://host/path?a=b HTTP/1.1\n"
              "X-One: 1\n"
              "x-one: 2\n"
              "Content-Type: text/plain\n"
              "Content-Length: 9\n"
              "\n"
              "some body");
}

TEST(WireText, ShowsAResponseAsItWouldStandOnTheWire) {
    HttpResponse response;
    response.setResponseCodeAndReason(HttpResponseCode(206), "Partial Content");
    response.setResponseBody("rest");

    EXPECT_EQ(wireText(response), "HTTP/1.1 206 Partial Content\nContent-Length: 4\n\nrest");
}

TEST(WireText, ShowsARecordedRequestAsItWouldStandOnTheWire) {
    EXPECT_EQ(
        wireText(RecordedRequest{HttpMethod::POST, "http://host/", {{"A", "b"}}, "text", {}, 7}),
        "POST http://host/ HTTP/1.1\nA: b\n\ntext");
}

TEST(WireText, ShowsNoCredentialWhereverItStands) {
    HttpRequest post = request("http://u:geheim@host/?token=geheim#sig=geheim",
                               {{"authorization", "Basic geheim"},
                                {"Referer", "//u:geheim@host/"},
                                {"Content-Type", "application/json"},
                                {"Content-Length", "17"}});
    post.setRequestBody("{\"pin\": \"geheim\"}");
    HttpResponse response;
    response.setResponseCodeAndReason(HttpResponseCode(401), "token=geheim");
    response.setHeaders({{"Set-Cookie", "id=geheim"}, {"Location", "/?token=geheim"}});
    response.getResponseBody() << "a=b&password=geheim";

    EXPECT_EQ(wireText(post),
              "PUT http://***@host/?token=***#sig=*** HTTP/1.1\n"
              "authorization: ***\n"
              "Referer: //***@host/\n"
              "Content-Type: application/json\n"
              "Content-Length: 17\n"
              "\n"
              "{\"pin\": \"***\"}");
    EXPECT_EQ(wireText(response),
              "HTTP/1.1 401 token=***\n"
              "Set-Cookie: ***\n"
              "Location: /?token=***\n"
              "\n"
              "a=b&password=***");
}

TEST(WireText, ShowsNoneOfFurtherCredentials) {
    const Credentials credentials({{"X-Mine"}, {"mine"}, {"Cookie"}});
    HttpRequest put =
        request("http://host/?mine=geheim", {{"X-Mine", "geheim"}, {"Cookie", "a=b"}});
    HttpResponse response;
    response.getResponseBody() << "mine=geheim";

    EXPECT_EQ(wireText(put, credentials),
              "PUT http://host/?mine=*** HTTP/1.1\nX-Mine: ***\nCookie: a=b\n\n");
    EXPECT_THAT(wireText(response, credentials), EndsWith("\n\nmine=***"));
}

TEST(WireText, ShowsNoHalfOfACredentialWhereALongBodyIsCut) {
    HttpResponse response;
    response.getResponseBody() << std::string(1010, 'x') << " token=geheim&"
                               << std::string(99, 'x');

    EXPECT_THAT(wireText(response), EndsWith(" token=***&xxx... (1120 bytes)"));
}

TEST(WireText, WritesBytesThatAreNoTextAsHexadecimalNumbers) {
    const HttpHeaders headers{{"X", std::string("a\0\r\x7f\xff", 5) + "b"}};

    EXPECT_EQ(wireText(headers), "X: a\\x00\\x0d\\x7f\\xffb\n");
}

TEST(WireText, LeavesTheLinesAndTabsOfABody) {
    HttpResponse response;
    response.getResponseBody() << "one\n\ttwo ~";

    EXPECT_THAT(wireText(response), EndsWith("\n\none\n\ttwo ~"));
}

TEST(WireText, ShowsOnlyTheBeginningOfALongBody) {
    HttpResponse whole;
    whole.getResponseBody() << std::string(1024, 'x');
    HttpResponse cut;
    cut.getResponseBody() << std::string(1025, 'x');

    EXPECT_THAT(wireText(whole), EndsWith("\n" + std::string(1024, 'x')));
    EXPECT_THAT(wireText(cut), EndsWith("\n" + std::string(1024, 'x') + "... (1025 bytes)"));
}

TEST(WireText, NamesThePartsOfAMultipartBody) {
    HttpRequest post = request("http://host/");
    post.setMultipartBody(MultipartBody()
                              .withPart(DataPart(PartHeader("field"), "secret"))
                              .withPart(FilePart(PartHeader("upload"), FilePath("/tmp/x"))));

    EXPECT_EQ(wireText(post),
              "PUT http://host/ HTTP/1.1\n\n(multipart: data \"field\" file \"upload\")");
}

TEST(WireText, LeavesTheBodiesToBeReadByOthers) {
    HttpRequest put = request("http://host/");
    put.setRequestBody("request body");
    put.getRequestBody().ignore(8);
    HttpResponse response;
    response.getResponseBody() << "response body";
    response.getResponseBody().ignore(9);

    EXPECT_THAT(wireText(put), EndsWith("\n\nbody"));
    EXPECT_THAT(wireText(response), EndsWith("\n\nbody"));

    EXPECT_EQ(put.getRequestBodyString(), "body");
    EXPECT_EQ(response.getResponseBodyString(), "body");
}

TEST(WireText, LeavesTheStateOfAStreamThatWasReadToItsEnd) {
    HttpRequest put = request("http://host/");
    put.setRequestBody("x");
    std::string word;
    while (put.getRequestBody() >> word) {
    }

    EXPECT_EQ(peekBody(put), "");

    EXPECT_EQ(put.getRequestBody().rdstate(), std::ios::eofbit | std::ios::failbit);
}

TEST(WireText, NeedsNoBufferInAStream) {
    HttpRequest put = request("http://host/");
    put.setRequestBody(std::make_unique<std::istream>(nullptr));

    EXPECT_EQ(peekBody(put), "");
}

}  // namespace
}  // namespace tavrin::httpclient_testing
