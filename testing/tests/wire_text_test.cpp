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

TEST(WireText, BlanksTheValuesOfCredentialsInAnyLetterCase) {
    EXPECT_EQ(wireText(HttpHeaders{{"authorization", "Basic c2VjcmV0"},
                                   {"Proxy-Authorization", "Basic c2VjcmV0"},
                                   {"COOKIE", "id=secret"},
                                   {"Set-Cookie", "id=secret; Path=/"},
                                   {"x-api-key", "secret"},
                                   {"Api-Key", "secret"},
                                   {"X-Auth-Token", "secret"},
                                   {"X-Access-Token", "secret"},
                                   {"X-Csrf-Token", "secret"},
                                   {"X-Xsrf-Token", "secret"},
                                   {"Location", "http://u:secret@host/?Token=secret"},
                                   {"Content-Location", "/?Token=secret"},
                                   {"Referer", "http://u:secret@host/"},
                                   {"X-Public", "shown"}}),
              "authorization: ***\n"
              "Proxy-Authorization: ***\n"
              "COOKIE: ***\n"
              "Set-Cookie: ***\n"
              "x-api-key: ***\n"
              "Api-Key: ***\n"
              "X-Auth-Token: ***\n"
              "X-Access-Token: ***\n"
              "X-Csrf-Token: ***\n"
              "X-Xsrf-Token: ***\n"
              "Location: http://***@host/?Token=***\n"
              "Content-Location: /?Token=***\n"
              "Referer: http://***@host/\n"
              "X-Public: shown\n");
}

TEST(WireText, BlanksTheUserInformationOfAUrl) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://user:secret@host/a@b", "http://***@host/a@b"},
        {"http://u@v@host", "http://***@host"},
        {"http://host/a@b", "http://host/a@b"},
        {"http://host?mail=a@b", "http://host?mail=a@b"},
        {"mailto:a@b", "mailto:a@b"},
        {"http://host/?", "http://host/?"},
        {"", ""},
    };

    for (const auto& [url, shown] : cases) {
        EXPECT_EQ(wireText(request(url)), std::string("PUT ") + shown + " HTTP/1.1\n\n");
    }
}

TEST(WireText, BlanksTheSecretParametersOfAUrl) {
    for (const std::string name :
         {"access_token", "api_key", "apikey", "auth_token", "client_secret", "id_token",
          "password", "refresh_token", "signature", "token", "TOKEN"}) {
        EXPECT_EQ(wireText(request("http://h/?a=b&" + name + "=s=s&&c&#" + name + "=d")),
                  "PUT http://h/?a=b&" + name + "=***&&c&#" + name + "=d HTTP/1.1\n\n");
    }
    EXPECT_EQ(wireText(request("http://h/token=a?tokens=b&token")),
              "PUT http://h/token=a?tokens=b&token HTTP/1.1\n\n");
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
