#include "httpclient_testing/matchers.h"

#include <gtest/gtest.h>

#include <utility>

namespace tavrin::httpclient_testing {
namespace {

using httpclient_core::HttpHeaders;
using httpclient_core::HttpMethod;
using httpclient_core::HttpRequest;
using httpclient_core::HttpResponse;
using httpclient_core::HttpResponseCode;
using httpclient_core::URL;
using testing::_;
using testing::AllOf;
using testing::DescribeMatcher;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Lt;
using testing::Matches;
using testing::Not;
using testing::PrintToString;
using testing::StartsWith;

HttpRequest get(HttpHeaders headers = {}) {
    return HttpRequest(HttpMethod::GET, URL("http://host/file"), std::move(headers));
}

RecordedRequest recorded(HttpHeaders headers = {}) {
    return {HttpMethod::PUT, "http://host/file", std::move(headers), "body", {}, {}};
}

HttpResponse response(int code, const std::string& body = "") {
    HttpResponse made;
    made.setResponseCodeAndReason(HttpResponseCode(code), "Reason");
    made.getResponseBody() << body;
    return made;
}

// What a failing EXPECT_THAT would print.
template <typename Matcher, typename Value>
std::string explain(const Matcher& matcher, const Value& value) {
    testing::StringMatchResultListener listener;
    testing::SafeMatcherCast<const Value&>(matcher).MatchAndExplain(value, &listener);
    return listener.str();
}

TEST(HasHeader, FindsAFieldInAnyLetterCaseByItsValue) {
    const HttpHeaders fields{{"Range", "bytes=5-"}};

    EXPECT_THAT(fields, HasHeader("range", "bytes=5-"));
    EXPECT_THAT(fields, HasHeader("Range", StartsWith("bytes=")));
    EXPECT_THAT(fields, Not(HasHeader("Range", "bytes=6-")));
    EXPECT_THAT(fields, Not(HasHeader("If-Range", _)));
}

TEST(HasHeader, FindsAFieldWhateverItsValue) {
    EXPECT_THAT((HttpHeaders{{"Range", ""}}), HasHeader("Range"));
    EXPECT_THAT(HttpHeaders(), Not(HasHeader("Range")));
}

TEST(HasHeader, IsContentWithOneOfSeveralFields) {
    const HttpHeaders fields{{"Via", "one"}, {"via", "two"}};

    EXPECT_THAT(fields, AllOf(HasHeader("Via", "one"), HasHeader("Via", "two")));
}

TEST(HasHeader, LooksIntoRequestsResponsesAndRecords) {
    HttpResponse answer = response(200);
    answer.setHeaderValue("A", "b");

    EXPECT_THAT(get({{"A", "b"}}), HasHeader("A", "b"));
    EXPECT_THAT(answer, HasHeader("A", "b"));
    EXPECT_THAT(recorded({{"A", "b"}}), HasHeader("A", "b"));
}

TEST(HasHeader, SaysWhatItLooksFor) {
    const testing::Matcher<const HttpHeaders&> matcher = HasHeader("Range", "x");

    EXPECT_EQ(DescribeMatcher<const HttpHeaders&>(matcher),
              "has a header Range whose value is equal to \"x\"");
    EXPECT_EQ(DescribeMatcher<const HttpHeaders&>(Not(matcher)),
              "has no header Range whose value is equal to \"x\"");
}

TEST(HasCookie, FindsACookieByItsExactName) {
    const HttpRequest request = get({{"Cookie", "id=7; theme=dark"}});

    EXPECT_THAT(request, HasCookie("theme", "dark"));
    EXPECT_THAT(request, HasCookie("id"));
    EXPECT_THAT(request, Not(HasCookie("ID")));
    EXPECT_THAT(request, Not(HasCookie("id", "8")));
    EXPECT_THAT(get(), Not(HasCookie("id")));
    EXPECT_THAT(recorded({{"cookie", "id=7"}}), HasCookie("id", "7"));
}

TEST(HasMethod, ComparesTheMethod) {
    EXPECT_THAT(get(), HasMethod(HttpMethod::GET));
    EXPECT_THAT(get(), Not(HasMethod(HttpMethod::HEAD)));
    EXPECT_THAT(recorded(), HasMethod(HttpMethod::PUT));
    EXPECT_EQ(DescribeMatcher<const HttpRequest&>(HasMethod(HttpMethod::PUT)),
              "has the method PUT");
}

TEST(HasUrl, MatchesTheUrlWithItsQuery) {
    HttpRequest request = get();
    request.setQueryParameters({{"a", "b"}});

    EXPECT_THAT(request, HasUrl("http://host/file?a=b"));
    EXPECT_THAT(request, HasUrl(EndsWith("?a=b")));
    EXPECT_THAT(request, Not(HasUrl("http://host/file")));
    EXPECT_THAT(recorded(), HasUrl("http://host/file"));
    EXPECT_EQ(DescribeMatcher<const HttpRequest&>(HasUrl("x")), "has a URL that is equal to \"x\"");
}

TEST(IsStatus, ComparesTheCodeAsANumberByNameAndByMatcher) {
    EXPECT_THAT(response(206), IsStatus(206));
    EXPECT_THAT(response(206), IsStatus(HttpResponseCode::PARTIAL_CONTENT));
    EXPECT_THAT(response(206), IsStatus(Lt(300)));
    EXPECT_THAT(response(206), Not(IsStatus(200)));
    EXPECT_EQ(DescribeMatcher<const HttpResponse&>(IsStatus(200)),
              "has a status that is equal to 200");
}

TEST(BodyIs, MatchesTheBodyAgainAndAgain) {
    const HttpResponse answer = response(200, "text");
    HttpRequest request = get();
    request.setRequestBody("more text");

    for (int i = 0; i < 2; ++i) {
        EXPECT_THAT(answer, BodyIs("text"));
        EXPECT_THAT(request, BodyIs(EndsWith("text")));
        EXPECT_THAT(answer, Not(BodyIs("")));
    }
    EXPECT_THAT(recorded(), BodyIs("body"));
    EXPECT_THAT(get(), BodyIs(""));
    EXPECT_EQ(answer.getResponseBodyString(), "text");
}

// What a failing EXPECT_THAT would print of both sides.
template <typename Matcher, typename Value>
std::string failure(const Matcher& matcher, const Value& value) {
    return "Expected: " + DescribeMatcher<const Value&>(matcher) +
           "\n  Actual: " + PrintToString(value) + ", " + explain(matcher, value);
}

TEST(Matchers, TakeWhatAFaultServerReceived) {
    ReceivedRequest request;
    request.method = "PUT";
    request.target = "/file?a=b";
    request.headerLines = {"Host:  h:80 ", "no colon", "X-A: b ", "Cookie: id=7; x; a=b"};
    request.body = "body";

    EXPECT_THAT(request, HasMethod(HttpMethod::PUT));
    EXPECT_THAT(request, Not(HasMethod(HttpMethod::GET)));
    EXPECT_THAT(request, HasUrl("http://h:80/file?a=b"));
    EXPECT_THAT(request, HasHeader("x-a", "b"));
    EXPECT_THAT(request, HasCookie("id", "7"));
    EXPECT_THAT(request, BodyIs("body"));
}

TEST(ReceivedRequest, KnowsTheUrlThatWasAskedFor) {
    ReceivedRequest request;
    const auto url = [&](const std::string& target) {
        request.target = target;
        return request.url();
    };

    EXPECT_EQ(url("/x"), "/x");
    request.headerLines = {"host: h"};
    EXPECT_EQ(url("/x"), "http://h/x");
    EXPECT_EQ(url("http://other/x"), "http://other/x");
    EXPECT_EQ(url("h:443"), "h:443");
    EXPECT_EQ(url(""), "");
    request.overTls = true;
    EXPECT_EQ(url("/x"), "https://h/x");
}

TEST(Matchers, ShowNoCredentialOnEitherSide) {
    HttpRequest request(HttpMethod::POST, URL("http://u:secret@host/?token=secret"),
                        {{"Cookie", "id=secret"},
                         {"Authorization", "Basic secret"},
                         {"Location", "//u:secret@host"},
                         {"Content-Type", "application/x-www-form-urlencoded"}});
    request.setRequestBody("a=b&password=secret");
    const auto shows = [&](const auto& matcher) {
        return failure(matcher, request) + failure(Not(matcher), request);
    };

    for (const std::string& text :
         {shows(HasHeader("Authorization", "Bearer secret")),
          shows(HasHeader("Authorization", StartsWith("Bearer secret"))),
          shows(HasHeader("Authorization", testing::SizeIs(15))), shows(HasHeader("Authorization")),
          shows(HasHeader("Location", "//v:secret@host")),
          shows(HasHeader("Location", HasSubstr("//v:secret@host"))),
          shows(HasHeader("X-Api-Key", "secret")), shows(HasCookie("id", "secret2")),
          shows(HasCookie("other", HasSubstr("secret"))), shows(HasUrl("http://secret:s@host/")),
          shows(HasUrl(EndsWith("?token=secret"))), shows(BodyIs("{\"password\": \"secret\"}")),
          shows(BodyIs(HasSubstr("password=secret"))), shows(BodyIs("a=b&password=secret2"))}) {
        EXPECT_THAT(text, Not(HasSubstr("secret")));
        EXPECT_THAT(text, Not(HasSubstr("15")));
    }
}

TEST(Matchers, SayWhyTheyFail) {
    const HttpRequest request = get({{"Range", "bytes=5-"},
                                     {"Authorization", "Basic secret"},
                                     {"Cookie", "id=secret; a"},
                                     {"range", "x"}});

    EXPECT_EQ(explain(HasHeader("Range", "bytes=6-"), request),
              "whose header Range is \"bytes=5-\", and whose header Range is \"x\"");
    EXPECT_EQ(explain(HasHeader("If-Range", "x"), request), "which has no header If-Range");
    EXPECT_EQ(explain(HasHeader("Authorization", "Basic other"), request),
              "whose header Authorization is \"***\", which differs in what is blanked");
    EXPECT_EQ(explain(HasHeader("Authorization", "Basic secret"), request),
              "whose header Authorization is \"***\"");
    EXPECT_EQ(explain(HasHeader("Authorization", testing::SizeIs(3)), request),
              "whose header Authorization is \"***\", with something blanked");
    EXPECT_EQ(explain(HasHeader("Range", testing::SizeIs(8)), request),
              "whose header Range is \"bytes=5-\", whose size 8 matches, and whose header Range is "
              "\"x\", whose size 1 doesn't match");
    EXPECT_EQ(explain(HasCookie("id", "other"), request),
              "whose cookie id is \"***\", which differs in what is blanked");
    EXPECT_EQ(explain(HasCookie("a", "other"), request), "which has no cookie a");
    EXPECT_EQ(explain(HasUrl("http://host/"), request), "whose URL is \"http://host/file\"");
    EXPECT_EQ(explain(HasUrl("http://a:b@host/"),
                      HttpRequest(HttpMethod::GET, URL("http://c@host/"), {})),
              "whose URL is \"http://***@host/\", which differs in what is blanked");
    EXPECT_EQ(explain(BodyIs("token=b"), response(200, "token=a")),
              "whose body is shown, which differs in what is blanked");
    EXPECT_EQ(explain(BodyIs("a"), response(200, "b")), "");
}

TEST(Matchers, DescribeWhatIsExpectedWithoutCredentials) {
    const auto describe = [](const testing::Matcher<const HttpRequest&>& matcher) {
        return DescribeMatcher<const HttpRequest&>(matcher);
    };

    EXPECT_EQ(describe(HasHeader("Authorization", "Bearer x")),
              "has a header Authorization whose value is equal to \"***\"");
    EXPECT_EQ(describe(HasHeader("Authorization", StartsWith("Bearer"))),
              "has a header Authorization whose value is the one that is expected");
    EXPECT_EQ(describe(HasHeader("Authorization")),
              "has a header Authorization whose value is anything");
    EXPECT_EQ(describe(HasCookie("id", "x")), "has a cookie id whose value is equal to \"***\"");
    EXPECT_EQ(describe(HasUrl("http://a:b@host/?a=b")),
              "has a URL that is equal to \"http://***@host/?a=b\"");
    EXPECT_EQ(describe(Not(HasUrl(EndsWith("?sig=x")))),
              "has a URL that doesn't end with \"?sig=***\"");
    EXPECT_EQ(describe(BodyIs("{\"pin\": 1}")),
              "has a body that is equal to \"{\\\"pin\\\": \\\"***\\\"}\"");
    EXPECT_EQ(describe(Not(HasMethod(HttpMethod::PUT))), "hasn't the method PUT");
}

}  // namespace
}  // namespace tavrin::httpclient_testing
