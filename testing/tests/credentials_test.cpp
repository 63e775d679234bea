#include "httpclient_testing/credentials.h"

#include <gmock/gmock.h>

#include <string>
#include <utility>
#include <vector>

#include "httpclient_testing/printers.h"

namespace tavrin::httpclient_testing {
namespace {

using httpclient_core::DataPart;
using httpclient_core::FilePart;
using httpclient_core::FilePath;
using httpclient_core::HttpHeaders;
using httpclient_core::MultipartBody;
using httpclient_core::NameValueCollection;
using httpclient_core::PartHeader;

// What goes in, and what comes out.
using Cases = std::vector<std::pair<std::string, std::string>>;

TEST(Credentials, KnowNamesInEverySpelling) {
    const Credentials credentials;

    for (const char* const name : {"access_token",
                                   "app_key",
                                   "appkey",
                                   "application_key",
                                   "webhook_key",
                                   "license_key",
                                   "mfa_code",
                                   "email-otp",
                                   "hmac",
                                   "cvv",
                                   "api_key",
                                   "apikey",
                                   "auth_token",
                                   "client_secret",
                                   "id_token",
                                   "password",
                                   "refresh_token",
                                   "signature",
                                   "token",
                                   "TOKEN",
                                   "accessToken",
                                   "x-amz-signature",
                                   "X-Amz-Security-Token",
                                   "X-Amz-Credential",
                                   "passwd",
                                   "pwd",
                                   "pw",
                                   "pass",
                                   "secret",
                                   "key",
                                   "code",
                                   "sig",
                                   "session",
                                   "sid",
                                   "session_id",
                                   "JSESSIONID",
                                   "PHPSESSID",
                                   "assertion",
                                   "client_assertion",
                                   "pin",
                                   "otp",
                                   "auth",
                                   "user[password]",
                                   "token[]",
                                   "password2",
                                   "access%5Ftoken",
                                   "t%6Fken",
                                   "credentials",
                                   "code_verifier",
                                   "csrfmiddlewaretoken",
                                   "cookies",
                                   "id_token_hint",
                                   "oauth_verifier",
                                   "bearer",
                                   "AccountKey",
                                   "user_code",
                                   "refresh_tokens",
                                   "accessTokens",
                                   "client_secrets",
                                   "privateKeys"}) {
        EXPECT_TRUE(credentials.isParameter(name)) << name;
    }
    for (const char* const name :
         {"", "tokenizer", "token_type", "max_tokens", "prompt_tokens", "bearer_format", "keyboard",
          "monkey", "zip_code", "status_code", "inside", "shipping", "author", "passenger",
          "secretary", "a", "%5F"}) {
        EXPECT_FALSE(credentials.isParameter(name)) << name;
    }
}

TEST(Credentials, KnowHeaderFieldsInAnyLetterCase) {
    const Credentials credentials;

    for (const char* const name : {"authorization",
                                   "Proxy-Authorization",
                                   "COOKIE",
                                   "Set-Cookie",
                                   "X-Api-Key",
                                   "Api-Key",
                                   "X-Auth-Token",
                                   "X-Access-Token",
                                   "X-Csrf-Token",
                                   "X-Xsrf-Token",
                                   "X-Goog-Api-Key",
                                   "Private-Token",
                                   "X-Session",
                                   "X-Session-Id",
                                   "X-Hub-Signature-256",
                                   "X-Key",
                                   "x-auth-key",
                                   "Authentication-Info",
                                   "Proxy-Authentication-Info",
                                   "DD-APPLICATION-KEY",
                                   "X-App-Key",
                                   "X-Admin-Key",
                                   "X-MFA-Code",
                                   "X-Verification-Code",
                                   "X-Acme-OTP",
                                   "X-Authentication",
                                   "DPoP"}) {
        EXPECT_TRUE(credentials.isHeader(name)) << name;
    }
    for (const char* const name :
         {"", "X", "X-", "Accept", "Sec-WebSocket-Key", "Idempotency-Key", "Content-Type",
          "Access-Control-Allow-Credentials", "WWW-Authenticate", "X-Public", "Keep-Alive"}) {
        EXPECT_FALSE(credentials.isHeader(name)) << name;
    }
}

TEST(Credentials, KnowFurtherNamesAndForgetHarmlessOnes) {
    const Credentials credentials({{"X-Mine"}, {"mine"}, {"CODE", "set-cookie"}});

    EXPECT_TRUE(credentials.isHeader("x-mine"));
    EXPECT_TRUE(credentials.isParameter("MINE"));
    EXPECT_TRUE(credentials.isParameter("m%69ne"));
    EXPECT_FALSE(credentials.isHeader("mine"));
    EXPECT_FALSE(credentials.isParameter("code"));
    EXPECT_FALSE(credentials.isHeader("Set-Cookie"));
    EXPECT_EQ(credentials.blankedText("X-Mine: geheim, set-cookie: a"), "X-Mine: ***");
    EXPECT_EQ(credentials.blankedUrl("/#/r?mine=geheim&code=7"), "/#/r?mine=***&code=7");
    EXPECT_EQ(credentials.further().headers, std::vector<std::string>{"X-Mine"});
}

TEST(Credentials, LeaveTheUserInformationOutOfAUrl) {
    const Cases cases{
        {"http://user:geheim@host/a@b", "http://***@host/a@b"},
        {"http://u@v@host", "http://***@host"},
        {"//u:geheim@host/x", "//***@host/x"},
        {"u:geheim@host/x", "***@host/x"},
        {"http://host/a@b", "http://host/a@b"},
        {"http://host/a:b@c", "http://host/a:b@c"},
        {"http://host?mail=a@b", "http://host?mail=a@b"},
        {"http://a:b=c&d@host", "http://***@host"},
        {"http://@host", "http://@host"},
        {"mailto:a@b", "mailto:a@b"},
        {"a@b", "a@b"},
        {"http://host/?", "http://host/?"},
        {"", ""},
    };
    for (const auto& [url, blanked] : cases) EXPECT_EQ(Credentials().blankedUrl(url), blanked);
}

TEST(Credentials, LeaveUserInformationWithQuotesOutOfAUrl) {
    const Cases cases{
        {"http://user:pa'ss@host/", "http://***@host/"},
        {"//user:pa\"ss<word>@host?a=b", "//***@host?a=b"},
        {"http://user:pa ss@word@host#a@b", "http://***@host#a@b"},
        {"http://h/?to=http%3A%2F%2Fu%3Ape'ss%40i%2Fx@y",
         "http://h/?to=http%3A%2F%2F***%40i%2Fx@y"},
        {"http://host/'a@b", "http://host/'a@b"},
    };
    for (const auto& [url, blanked] : cases) EXPECT_EQ(Credentials().blankedUrl(url), blanked);
    EXPECT_EQ(Credentials().blankedText("'http://u:geheim@host','a@b'"), "'http://***@host','a@b'");
}

TEST(Credentials, LeaveSecretParametersOutOfAUrl) {
    const Cases cases{
        {"http://h/?a=b&token=s=s&&c&#token=d", "http://h/?a=b&token=***&&c&#token=***"},
        {"http://h/?access%5Ftoken=geheim", "http://h/?access%5Ftoken=***"},
        {"http://h/?token=ge heim\"&a=b", "http://h/?token=***&a=b"},
        {"http://h/#access_token=geheim&state=x", "http://h/#access_token=***&state=x"},
        {"http://h/#/route?token=geheim", "http://h/#/route?token=***"},
        {"http://h/?a=b?token=geheim", "http://h/?a=b?token=***"},
        {"http://h/?a=b;token=geheim", "http://h/?a=b;token=***"},
        {"http://h/p;jsessionid=geheim?a=b", "http://h/p;jsessionid=***?a=b"},
        {"http://h/?to=https%3A%2F%2Fu%3Ageheim%40i%2F%3Ftoken%3Dgeheim&a=b",
         "http://h/?to=https%3A%2F%2F***%40i%2F%3Ftoken%3D***&a=b"},
        {"http://h/?to=//u:geheim@i", "http://h/?to=//***@i"},
        {"http://h/token=?tokens_left=b&token&token=",
         "http://h/token=?tokens_left=b&token&token="},
        {"http://h/?a=%zz%", "http://h/?a=%zz%"},
    };
    for (const auto& [url, blanked] : cases) EXPECT_EQ(Credentials().blankedUrl(url), blanked);
}

TEST(Credentials, LeaveTheValuesOfHeaderFieldsOut) {
    const std::vector<std::vector<std::string>> cases{
        {"Authorization", "Basic geheim, more", "***"},
        {"Set-Cookie", "id=geheim; Path=/", "***"},
        {"Cookie", "", ""},
        {"WWW-Authenticate", "Digest realm=\"x\", nonce=\"geheim\", opaque=geheim",
         "Digest realm=\"x\", nonce=\"***\", opaque=***"},
        {"Proxy-Authenticate", "Negotiate Z2VoZWlt==", "Negotiate ***"},
        {"WWW-Authenticate", "Bearer realm=\"x\", error=\"invalid_token\"",
         "Bearer realm=\"x\", error=\"invalid_token\""},
        {"Location", "//u:geheim@host/?a=b c&token=ge heim", "//***@host/?a=b c&token=***"},
        {"Content-Location", "/#id_token=geheim", "/#id_token=***"},
        {"referer", "u:geheim@host", "***@host"},
        {"Link", "<http://u:geheim@h/?page=2&token=geheim>; rel=next",
         "<http://***@h/?page=2&token=***>; rel=next"},
        {"Refresh", "0; url=/x?sig=geheim", "0; url=/x?sig=***"},
        {"Vary", "Authorization, Cookie", "Vary"},
        {"Content-Disposition", "form-data; name=\"password\"", ""},
        {"X-Public", "nonce=shown", ""},
    };
    for (const auto& one : cases) {
        const bool isSame = one[2].empty() || one[2] == one[0];
        EXPECT_EQ(Credentials().blankedHeaderValue(one[0], one[1]), isSame ? one[1] : one[2]);
    }
}

TEST(Credentials, LeaveSecretMembersOutOfJson) {
    const Cases cases{
        {R"({"user": "u", "Password" : "ge\"heim", "x": "token"})",
         R"({"user": "u", "Password" : "***", "x": "token"})"},
        {R"({"pin": 1234, "a": 1234})", R"({"pin": "***", "a": 1234})"},
        {R"({"token": -1.5e+3})", R"({"token": "***"})"},
        {R"({"token": ["geheim", {"a": "geheim", "b": [7]}], "a": ["x"]})",
         R"({"token": ["***", {"a": "***", "b": ["***"]}], "a": ["x"]})"},
        {R"({"session": {"user": "geheim", "new": true, "old": null}, "b": "c"})",
         R"({"session": {"user": "***", "new": true, "old": null}, "b": "c"})"},
        {R"({"tok\u0065n": "geheim", "\u00e9\u12": "x"})",
         R"({"tok\u0065n": "***", "\u00e9\u12": "x"})"},
        {R"({"token": "", "code": false, "key": null})",
         R"({"token": "", "code": false, "key": null})"},
        {R"({"next": "http:\/\/u:geheim@h\/?token=geheim&a=b"})",
         R"({"next": "http:\/\/***@h\/?token=***&a=b"})"},
        {R"({"text": "{\"token\": \"geheim\"}"})", R"({"text": "{\"token\": \"***\"}"})"},
        {R"({"text": "token=geheim\nnext"})", R"({"text": "token=***\nnext"})"},
        {R"({"text": "\u00e9\ud83d\udd11\ud83d token=geheim \u00e9"})",
         R"({"text": "\u00e9\ud83d\udd11\ud83d token=*** \u00e9"})"},
        {"{\"token\": \"geheim\"}\n{\"token\": \"geheim\"}",
         "{\"token\": \"***\"}\n{\"token\": \"***\"}"},
        {R"({token: geheim, "a": 'b'})", R"({token: ***, "a": 'b'})"},
        {R"({"a": "\\", "token": "geheim cut)", R"({"a": "\\", "token": "***)"},
        {R"({"token": "geheim\)", R"({"token": "***)"},
        {R"({"token": 12)", R"({"token": "***")"},
        {R"({"token": )", R"({"token": )"},
        {R"({"token)", R"({"token)"},
        {R"(]}{"token":]"a")", R"(]}{"token":]"***")"},
        {"", ""},
    };
    for (const std::string type :
         {"application/json", "application/problem+JSON ; charset=utf-8"}) {
        for (const auto& [body, blanked] : cases) {
            EXPECT_EQ(Credentials().blankedBody(body, type), blanked);
        }
    }
}

TEST(Credentials, KnowNamesThatJsonWritesWithEscapes) {
    const Credentials credentials(
        {{}, {"schl\xc3\xbcssel", "\xe2\x82\xac", "\xf0\x9f\x94\x91", "a\tb"}});
    for (const std::string name :
         {R"(schl\u00FCssel)", R"(\u20ac)", R"(\uD83D\uDD11)", R"(a\tb)", R"(\u0061\u0009b)"}) {
        EXPECT_EQ(credentials.blankedBody("{\"" + name + "\": \"geheim\"}"),
                  "{\"" + name + "\": \"***\"}");
    }
    for (const std::string name : {R"(\ud83d)", R"(\ud83d\u0041)", R"(\ud83d\ud83d)", R"(\u20)"}) {
        const std::string body = "{\"" + name + "\": \"harmless\"}";
        EXPECT_EQ(credentials.blankedBody(body), body);
    }
}

TEST(Credentials, LeaveSecretFieldsOutOfAForm) {
    const Cases cases{
        {"user=u&password=geheim&x=y", "user=u&password=***&x=y"},
        {"access%5Ftoken=geheim%26", "access%5Ftoken=***"},
        {"a=http%3a//u:geheim@h", "a=http%3a//***@h"},
        {"token=&&=&", "token=&&=&"},
        {"token=geheim cut", "token=***"},
    };
    for (const auto& [body, blanked] : cases) {
        EXPECT_EQ(Credentials().blankedBody(body, "application/x-www-form-urlencoded"), blanked);
    }
}

TEST(Credentials, LeaveSecretPartsOutOfAMultipartText) {
    const std::string body =
        "--b\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\nge\r\nheim\r\n"
        "--b\r\nContent-Disposition: form-data; filename=\"x\"; name=data\r\n"
        "Content-Type: application/json\r\nCookie: geheim\r\n\r\n{\"pin\": 1234}\r\n"
        "--b\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\ncode=geheim&a=b\r\n"
        "--b\nname\n\ntoken=geheim\r\n"
        "--b\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\ngeheim cut";
    const std::string blanked =
        "--b\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\n***\r\n"
        "--b\r\nContent-Disposition: form-data; filename=\"x\"; name=data\r\n"
        "Content-Type: application/json\r\nCookie: ***\r\n\r\n{\"pin\": \"***\"}\r\n"
        "--b\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\ncode=***&a=b\r\n"
        "--b\nname\n\ntoken=***\r\n"
        "--b\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\n***";

    EXPECT_EQ(Credentials().blankedBody(body, "multipart/form-data; boundary=b"), blanked);
    EXPECT_EQ(Credentials().blankedBody(body, "Multipart/Mixed; a=c ; Boundary=\"b\""), blanked);
    EXPECT_EQ(Credentials().blankedBody(body), blanked);
}

TEST(Credentials, LeaveSecretsOutOfATextThatItsTypeCallsMultipart) {
    const Cases cases{
        {"token=geheim\r\n--b\r\n\r\nx", "token=***\r\n--b\r\n\r\nx"},
        {"token=geheim\r\n--c", "token=***\r\n--c"},
        {"{\"pin\": 1234}", "{\"pin\": \"***\"}"},
        {"--b\r\ntoken=geheim\r\n\r\nx", "--b\r\ntoken=***\r\n\r\nx"},
    };
    for (const auto& [body, blanked] : cases) {
        EXPECT_EQ(Credentials().blankedBody(body, "multipart/mixed; boundary=b"), blanked);
    }
    EXPECT_EQ(Credentials().blankedBody("token=geheim\n--b\n\nx", "text/plain; boundary=b"),
              "token=***\n--b\n\nx");
}

TEST(Credentials, EndAPartOnlyWhereALineBeginsWithItsDelimiter) {
    const std::string type = "multipart/form-data; a;boundary=b";
    const std::string head = "--b\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\n";
    EXPECT_EQ(Credentials().blankedBody(head + "ge--bheim\r\n--b--\r\n", type),
              head + "***\r\n--b--\r\n");
}

TEST(Credentials, GuessTheBoundaryOfNoPart) {
    std::string body;
    for (int line = 100000; line < 300000; ++line) body += "--" + std::to_string(line) + "\n\n";

    EXPECT_EQ(Credentials().blankedBody(body + "token=geheim"), body + "token=***");
}

TEST(Credentials, BlankTheWholeOfAPartThatIsNestedTooDeep) {
    const auto nested = [](int depth, std::string body) {
        for (int level = depth; level > 0; --level) {
            const std::string boundary(static_cast<std::size_t>(level), 'b');
            body = "--" + boundary + ".\nContent-Type: multipart/mixed; boundary=" +
                   std::string(static_cast<std::size_t>(level) + 1, 'b') + ".\n\n" + body;
        }
        return body;
    };
    const std::string type = "multipart/mixed; boundary=b.";

    EXPECT_EQ(Credentials().blankedBody(nested(8, "--bbbbbbbbb.\n\nx"), type),
              nested(8, "--bbbbbbbbb.\n\n***"));
    EXPECT_EQ(Credentials().blankedBody(nested(7, "--bbbbbbbb.\n\nx"), type),
              nested(7, "--bbbbbbbb.\n\nx"));
}

TEST(Credentials, TellAKindOfBodyByItsBeginningIfItsTypeDoesNot) {
    const std::string zero("token=geheim\0", 13);
    const std::vector<std::vector<std::string>> cases{
        {"text/plain", " { \"pin\": 7}", " { \"pin\": \"***\"}"},
        {"", "[{\"pin\":7}]", "[{\"pin\":\"***\"}]"},
        {"", "[info] token=geheim", "[info] token=***"},
        {"", "a=b&password=geheim&c=d", "a=b&password=***&c=d"},
        {"multipart/mixed", "token=geheim", "token=***"},
        {"", "-- text\ntoken=geheim", "-- text\ntoken=***"},
        {"", "--", "--"},
        {"application/xml", "<a><password>geheim</password><code>7</code></a>",
         "<a><password>***</password><code>7</code></a>"},
        {"application/xml", "<a><wsse:Password>geheim</wsse:Password><password/>x</a>",
         "<a><wsse:Password>***</wsse:Password><password/>x</a>"},
        {"application/xml", "<password type=\"t\">geheim</password> <token\n>geheim</token>x<y>z",
         "<password type=\"t\">***</password> <token\n>***</token>x<y>z"},
        {"application/xml", "<password><![CDATA[ge<heim]]></password>",
         "<password><![CDATA[***]]></password>"},
        {"application/octet-stream", "{\"pin\":7}", "{\"pin\":\"***\"}"},
        {"application/octet-stream", zero, zero},
        {"image/png", "token=geheim", "token=geheim"},
        {"Application/Zip", "token=geheim", "token=geheim"},
        {"", zero, zero},
    };
    for (const auto& one : cases) {
        EXPECT_EQ(Credentials().blankedBody(one[1], one[0]), one[2]);
    }
}

TEST(Credentials, LeaveThemselvesOutOfAnyText) {
    const Cases cases{
        {"Cannot reach http://u:geheim@host/?token=geheim.",
         "Cannot reach http://***@host/?token=***"},
        {"u:geheim@host is down", "***@host is down"},
        {"(u:geheim@host)", "(***@host)"},
        {"Authorization: Bearer geheim\nA: b", "Authorization: ***\nA: b"},
        {"rejected: bearer geheim!", "rejected: bearer ***!"},
        {"Basic Z2Vo==, Bearer realm=\"x\"", "Basic ***, Bearer realm=\"x\""},
        {"{\"password\": \"ge\\\"heim\"}", "{\"password\": \"***\"}"},
        {R"(is equal to "{\"password\": \"geheim\", \"a\": 1}")",
         R"(is equal to "{\"password\": \"***\", \"a\": 1}")"},
        {"password = 'geheim' or not", "password = '***' or not"},
        {"token: geheim", "token: ***"},
        {"http://token:geheim@host/", "http://***@host/"},
        {"[\"pin\": 1234]", "[\"pin\": ***]"},
        {"<pin>1234</pin><code>x</code><Key>y</Key>", "<pin>***</pin><code>x</code><Key>y</Key>"},
        {"error code: 7, exit code = 7", "error code: 7, exit code = 7"},
        {"at 12:30, mail to a@b or mailto:a@b", "at 12:30, mail to a@b or mailto:a@b"},
        {"token=", "token="},
        {"basic ", "basic "},
        {"=:>@", "=:>@"},
        {"", ""},
    };
    for (const auto& [text, blanked] : cases) EXPECT_EQ(Credentials().blankedText(text), blanked);
}

TEST(Credentials, AreBlankedOnceAndForAll) {
    const Credentials credentials;
    const auto twice = [&](const std::string& body) {
        const std::string once = credentials.blankedBody(body);
        return once == credentials.blankedBody(once);
    };

    EXPECT_TRUE(twice("{\"pin\": 1234, \"token\": [\"a\"]}"));
    EXPECT_TRUE(twice("password=geheim&a=b"));
    EXPECT_EQ(credentials.blankedUrl("//***@h/?token=***"), "//***@h/?token=***");
    EXPECT_EQ(credentials.blankedText("Bearer ***, token=\"***\""), "Bearer ***, token=\"***\"");
}

TEST(Credentials, LeaveHeaderSetsAndParametersInTheirOrder) {
    const HttpHeaders headers{{"A", "b"}, {"cookie", "geheim"}, {"a", "token=geheim"}};
    const NameValueCollection cookies{{"sid", "geheim"}, {"theme", "dark"}, {"sid", ""}};

    const HttpHeaders blankedHeaders{{"A", "b"}, {"cookie", "***"}, {"a", "token=***"}};
    EXPECT_TRUE(std::equal(blankedHeaders.begin(), blankedHeaders.end(),
                           Credentials().blanked(headers).begin()));
    EXPECT_EQ(Credentials().blanked(cookies),
              (NameValueCollection{{"sid", "***"}, {"theme", "dark"}, {"sid", ""}}));
}

TEST(Credentials, LeaveThePartsOfAMultipartBodyWhatTheyAre) {
    const MultipartBody body =
        MultipartBody()
            .withPart(DataPart(PartHeader("pin").withCustomHeaderValue("Cookie", "geheim"), "1234"))
            .withPart(DataPart(PartHeader("data", "application/json"), "{\"pin\": 1234}"))
            .withPart(FilePart(PartHeader("token"), FilePath("/tmp/x")));

    const auto parts = Credentials().blanked(body).getContent();

    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(std::get<DataPart>(parts[0]).getData(), "***");
    EXPECT_EQ(std::get<DataPart>(parts[0]).getHeader().getCustomHeaders().getHeaderValue("Cookie"),
              "***");
    EXPECT_EQ(std::get<DataPart>(parts[1]).getData(), "{\"pin\": \"***\"}");
    EXPECT_EQ(std::get<FilePart>(parts[2]).getFilePath(), FilePath("/tmp/x"));
}

}  // namespace
}  // namespace tavrin::httpclient_testing
