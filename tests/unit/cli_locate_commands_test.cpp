/*
 * Runs the locate commands against fakes and compares the exit code, the two output texts and the
 * calls that reached the broker. A request test sets the snapshot in fake.session.state, queues
 * updates with answer_with, calls run_locate_request and then reads the console and the fake
 * broker. The request path under test checks the quantity, settles the destination, starts the
 * session, empties the waiting updates, issues the request and waits for the first update that can
 * be its own. Accept and decline need only a broker and a console.
 */
#include <gtest/gtest.h>

#include "cli_test_support.hpp"
#include "locate_commands.hpp"

namespace tellaro::cli {
namespace {

using namespace std::chrono_literals;
using testing::envelope;
using testing::exit_code_of;
using testing::FakeBroker;
using testing::FakeSession;
using testing::RecordingConsole;

// Without a destination the command has to take one from the snapshot, so tests that leave it out
// also depend on short_locate_destinations.
locate::Request request(std::string symbol, std::int64_t quantity,
                        std::optional<std::string> destination = std::nullopt) {
  return locate::Request{std::move(symbol), quantity, std::move(destination)};
}

// The default of 100 equals the quantity most tests ask for, so an update built without it passes
// the quantity comparison. Pass another number to build an update of a different request.
BrokerUpdate located(std::string id, std::string symbol, ShortLocateStatus status,
                     std::optional<ShortLocateQuote> quote = std::nullopt,
                     std::int64_t requested = 100) {
  ShortLocateRequest r;
  r.id = std::move(id);
  r.symbol = std::move(symbol);
  r.requested_quantity = requested;
  r.status = status;
  r.quote = std::move(quote);
  return update::ShortLocateUpdate{r};
}

TEST(LocateRequest, FirstMatchingUpdateGivesTheResultBlock) {
  FakeSession fake;
  fake.session.state.short_locate_destinations = {"LOC1", "LOC2"};
  // Symbol and quantity both fit the request below, so the run would report the ID "old" if queued
  // updates were not emptied before the wait.
  fake.sender.send(located("old", "AAPL", ShortLocateStatus::Quoted));  // drained
  // The wait passes over Idle, then AAPL.A and MSFT because the whole symbol has to match, then
  // the quotes for 1000 and 40 shares because 100 were asked for. Aapl with 100 matches regardless
  // of case and ends the wait, so "late" never shows.
  fake.answer_with({
      update::Idle{},
      located("x1", "AAPL.A", ShortLocateStatus::Quoted),
      located("x2", "MSFT", ShortLocateStatus::Quoted),
      // Earlier requests of the symbol, for more and for fewer shares: their quotes are not this
      // one.
      located("earlier", "AAPL", ShortLocateStatus::Quoted,
              ShortLocateQuote{1000, 0.02, 20, "2024-01-15T20:00:00Z"}, 1000),
      located("smaller", "AAPL", ShortLocateStatus::Quoted,
              ShortLocateQuote{40, 0.03, 1.2, "2024-01-15T20:30:00Z"}, 40),
      located("SL 7", "Aapl", ShortLocateStatus::Quoted,
              ShortLocateQuote{80, 0.0125, 12.5, "2024-01-15T21:00:00Z"}),
      located("late", "AAPL", ShortLocateStatus::Accepted),
  });
  RecordingConsole console;
  // Here -1 goes with runs that are not failures; the refusals further down give 1.
  EXPECT_EQ(exit_code_of(
                [&] { run_locate_request(request("aapl", 100), fake.session, console, Waits{}); }),
            -1);
  // Progress goes to standard error, which leaves only the result block on standard output. The
  // first line appears because no destination was given, and LOC1 is the first in the list.
  EXPECT_EQ(console.err_text,
            "Using destination: LOC1\n"
            "Requesting short locate: AAPL x 100 shares via LOC1...\n"
            "Waiting for quote (up to 30s)...\n");
  // The block shows the update's own values: the symbol as Aapl, and 80 shares available of the
  // 100 requested. The rate keeps its four decimals while the total is padded from 12.5 to 12.50.
  // The ID holds a space, so the two hints quote it for the shell.
  EXPECT_EQ(console.out_text,
            "=== Short Locate Result ===\n"
            "ID:          SL 7\n"
            "Symbol:      Aapl\n"
            "Requested:   100 shares\n"
            "Status:      Quoted\n"
            "Available:   80 shares\n"
            "Rate/Share:  $0.0125\n"
            "Total Cost:  $12.50\n"
            "Expires:     2024-01-15T21:00:00Z\n"
            "\n"
            "To accept:  tellaro-cli locate accept 'SL 7'\n"
            "To decline: tellaro-cli locate decline 'SL 7'\n");
  EXPECT_EQ(fake.broker->calls, (std::vector<std::string>{"issue AAPL 100 LOC1"}));
}

// A SHORT_LOCATE_QUOTE frame for XYZ x 100; `own` is the body's accountId, `message` the
// envelope's, each absent when empty.
std::string quote_frame(const std::string& id, const std::string& own, const std::string& message,
                        const std::string& status = "QUOTED") {
  // The comma belongs to the member, so leaving the member out keeps the JSON valid; in both
  // places another member follows. Values are pasted in unescaped, so an ID with a quote or
  // backslash would break the frame.
  auto key = [](const char* name, const std::string& value) {
    return value.empty() ? std::string() : "\"" + std::string(name) + "\":\"" + value + "\",";
  };
  return "{\"type\":\"SHORT_LOCATE_QUOTE\"," + key("accountId", message) + "\"body\":{" +
         key("accountId", own) + "\"id\":\"" + id +
         "\",\"symbol\":\"XYZ\",\"requestedQuantity\":100,\"status\":\"" + status +
         "\",\"availableQuantity\":100,\"ratePerShare\":0.02,\"totalCost\":2,"
         "\"expiresAt\":\"2024-01-15T21:00:00Z\"}}";
}

TEST(LocateRequest, TakesOnlyTheQuoteOfTheAccountItWasMadeFor) {
  // The account in the body decides before the one on the message, and a frame naming neither may
  // be the request's own. An ID once tied to another account stays excluded: after LQ-76 arrives
  // as PENDING for ACC2, a later LQ-76 with no account, or on a message of ACC1, is passed over
  // and LQ-77 is taken.
  const struct {
    const char* name;
    std::optional<std::string> current;  // the snapshot's current account
    // Emptying the queue must not lose an account switch. With ACC1 in the snapshot and a queued
    // switch to ACC2, the request belongs to ACC2, so the quote for ACC1 is skipped.
    std::vector<BrokerUpdate> before;    // what the drain empties
    std::vector<std::string> frames;     // during the wait
    const char* taken;
  } cases[] = {
      {"another account's quote, named by its own accountId, first",
       "ACC1",
       {},
       {quote_frame("LQ-76", "ACC2", ""), quote_frame("LQ-77", "", "ACC1")},
       "LQ-77"},
      {"another account's quote, named by its message, first",
       "ACC1",
       {},
       {quote_frame("LQ-76", "", "ACC2"), quote_frame("LQ-77", "", "ACC1")},
       "LQ-77"},
      {"the own quote alone", "ACC1", {}, {quote_frame("LQ-77", "ACC1", "")}, "LQ-77"},
      {"a quote naming no account may be this one",
       "ACC1",
       {},
       {quote_frame("LQ-77", "", "")},
       "LQ-77"},
      {"the request's own accountId before its message's",
       "ACC1",
       {},
       {quote_frame("LQ-76", "ACC1", "ACC2")},
       "LQ-76"},
      {"another account's request stays its own when an update names none",
       "ACC1",
       {},
       {quote_frame("LQ-76", "ACC2", "", "PENDING"), quote_frame("LQ-76", "", ""),
        quote_frame("LQ-77", "", "ACC1")},
       "LQ-77"},
      {"nor when a message of this account carries it",
       "ACC1",
       {},
       {quote_frame("LQ-76", "ACC2", "", "PENDING"), quote_frame("LQ-76", "", "ACC1"),
        quote_frame("LQ-77", "", "ACC1")},
       "LQ-77"},
      {"the account current when the request is made",
       "ACC1",
       {update::AccountSwitched{"ACC2"}},
       {quote_frame("LQ-76", "", "ACC1"), quote_frame("LQ-77", "", "ACC2")},
       "LQ-77"},
      {"no account current: nothing to judge by",
       std::nullopt,
       {},
       {quote_frame("LQ-76", "ACC2", "")},
       "LQ-76"},
  };
  for (const auto& c : cases) {
    FakeSession fake;
    fake.session.state.short_locate_destinations = {"LOC1"};
    // Left unset, the snapshot has no current account, and even a quote naming ACC2 is then taken.
    if (c.current) {
      Account current;
      current.id = *c.current;
      fake.session.state.current_account = current;
    }
    for (const auto& update : c.before) fake.sender.send(update);
    // The updates are read from JSON rather than built by hand, so the row also covers how the
    // account fields are read.
    fake.answer_with(testing::updates_of_frames(c.frames));
    RecordingConsole console;
    EXPECT_EQ(exit_code_of(
                  [&] { run_locate_request(request("xyz", 100), fake.session, console, Waits{}); }),
              -1)
        << c.name;
    const std::string id = c.taken;
    // Cuts the block before the symbol, which leaves the title and the ID line. If the block is
    // missing, find gives npos and the whole text is compared, so the failure shows all of it.
    EXPECT_EQ(console.out_text.substr(0, console.out_text.find("Symbol:")),
              "=== Short Locate Result ===\nID:          " + id + "\n")
        << c.name;
    // An ID without a space stands unquoted in the hint, unlike 'SL 7' above.
    EXPECT_TRUE(console.out_text.ends_with("locate decline " + id + "\n")) << c.name;
  }
}

TEST(LocateRequest, PendingWithoutQuoteOrQuantityAndAnUnknownDestination) {
  FakeSession fake;
  fake.session.state.short_locate_destinations = {"LOC1"};
  // An update that names no quantity may be this request's own.
  fake.answer_with({located("SL-1", "GME", ShortLocateStatus::Pending, std::nullopt, 0)});
  RecordingConsole console;
  // The destination is not in the snapshot's list and is still used as typed, without the "Using
  // destination" line.
  run_locate_request(request("GME", 5, "ELSEWHERE"), fake.session, console, Waits{});
  EXPECT_EQ(console.err_text,
            "Requesting short locate: GME x 5 shares via ELSEWHERE...\n"
            "Waiting for quote (up to 30s)...\n");
  // Without a quote the block ends at the status, with no price lines and no accept or decline
  // hints. The quantity is the update's 0, not the 5 that were requested.
  EXPECT_EQ(console.out_text,
            "=== Short Locate Result ===\nID:          SL-1\nSymbol:      GME\n"
            "Requested:   0 shares\nStatus:      Pending\n");
}

TEST(LocateRequest, NoQuoteIsReportedAndIsNotAFailure) {
  {
    FakeSession fake;  // the test's sender keeps the channel open: time-out
    Waits waits;
    // Brings the time-out forward so that the test does not sit through the default wait; the
    // expected line still reads "up to 30s".
    waits.locate_quote = 30ms;
    RecordingConsole console;
    fake.sender.send(BrokerUpdate(update::Idle{}));
    run_locate_request(request("GME", 5, "D"), fake.session, console, waits);
    EXPECT_EQ(console.out_text, "");
    // Starts at the last capitalised "Waiting" and so drops the lines before it. The search is
    // case-sensitive, which keeps "Timed out waiting" from being the hit.
    EXPECT_EQ(console.err_text.substr(console.err_text.rfind("Waiting")),
              "Waiting for quote (up to 30s)...\nTimed out waiting for locate quote.\n");
  }
  {
    FakeSession fake;
    // The only update is for another symbol and the channel then closes, so the run ends at once
    // with the disconnect text although the wait has its default length.
    fake.answer_with({located("a", "OTHER", ShortLocateStatus::Quoted)});
    RecordingConsole console;
    run_locate_request(request("GME", 5, "D"), fake.session, console, Waits{});
    EXPECT_EQ(console.out_text, "");
    EXPECT_EQ(console.err_text.substr(console.err_text.rfind("Waiting")),
              "Waiting for quote (up to 30s)...\nWS disconnected.\n");
  }
}

TEST(LocateRequest, RefusalsEndTheRun) {
  const struct {
    locate::Request args;
    std::vector<std::string> destinations;
    bool issue_fails;
    // Quantity and destination are checked before the session starts, so those rows expect neither
    // a start nor a broker call. Only the rejected request gets as far as both.
    bool starts;
    const char* last_line;
  } cases[] = {
      {request("AAPL", 0, "D"), {"D"}, false, false, "Quantity must be a positive number.\n"},
      {request("AAPL", -3), {"D"}, false, false, "Quantity must be a positive number.\n"},
      {request("AAPL", 10),
       {},
       false,
       false,
       "No short locate destinations available. Cannot submit request.\n"},
      {request("AAPL", 10, "D"),
       {},
       true,
       true,
       "Request failed: HTTP error: Short locate issue rejected: no shares\n"},
  };
  for (const auto& c : cases) {
    FakeSession fake;
    fake.session.state.short_locate_destinations = c.destinations;
    if (c.issue_fails) {
      fake.broker->issue_reply = BrokerError::http("Short locate issue rejected: no shares");
    }
    RecordingConsole console;
    EXPECT_EQ(exit_code_of([&] { run_locate_request(c.args, fake.session, console, Waits{}); }), 1);
    EXPECT_EQ(console.out_text, "");
    // Compares just the end of the text, as progress lines may stand before it. The subtraction is
    // unsigned: a text shorter than last_line would wrap it and make substr throw.
    EXPECT_EQ(console.err_text.substr(console.err_text.size() - std::string(c.last_line).size()),
              c.last_line);
    EXPECT_EQ(fake.starts, c.starts ? 1 : 0);
    // The rejected request still counts as one call, since it did reach the broker.
    EXPECT_EQ(fake.broker->calls.size(), c.issue_fails ? 1u : 0u);
  }
}

// Messages as the platform sends them, read as the push reader reads them. ACC1 is current.
TEST(LocateRequest, AShortLocateMessageThatCouldNotBeReadFailsTheWait) {
  // A readable quote that follows the doubtful frame in every row. If that frame is passed over,
  // this one gives the result block; if the frame fails the wait, the quote is never shown. Its
  // numeric orderId appears as the text 77.
  const std::string own_quote = envelope(
      "SHORT_LOCATE_ORDER", "\"ACC1\"",
      R"([{"orderId":77,"accountId":"ACC1","state":"LOCATE_OFFER_RECEIVED","symbol":"XYZ",)"
      R"("requestedQuantity":100,"offerQuantity":100,"offerPrice":0.02,"totalPrice":2.0}])");
  const std::string result = "=== Short Locate Result ===\nID:          77\n";
  // An unreadable message fails the wait when it carries short locate data and its envelope names
  // the current account or none, because it might have held the awaited quote. One addressed to
  // ACC2, or one with ORDERS data, is passed over.
  const struct {
    const char* name;
    std::vector<std::string> frames;
    std::string err_end;  // the last line; empty: the result block of 77
  } cases[] = {
      {"an order wire naming its account as a number",
       {envelope("SHORT_LOCATE_ORDER", "\"ACC1\"",
                 R"([{"orderId":76,"accountId":30003,"symbol":"XYZ"}])"),
        own_quote},
       "The platform sent a SHORT_LOCATE_ORDER message that could not be read: locate order 1: "
       "accountId: invalid type: integer `30003`, expected a string\n"},
      {"an update of a message naming no account",
       {envelope("SHORT_LOCATE_QUOTE", "null", R"({"id":76,"symbol":"XYZ"})"), own_quote},
       "The platform sent a SHORT_LOCATE_QUOTE message that could not be read: id: invalid "
       "type: integer `76`, expected a string\n"},
      {"another account's message is another request's",
       {envelope("SHORT_LOCATE_ORDER", "\"ACC2\"", R"([{"orderId":76,"accountId":30003}])"),
        own_quote},
       ""},
      {"an unreadable message of other data is not the quote's",
       {envelope("ORDERS", "\"ACC1\"", R"([{"account":30003}])"), own_quote},
       ""},
      {"the account written as text",
       {envelope("SHORT_LOCATE_ORDER", "\"ACC1\"",
                 R"([{"orderId":76,"accountId":"30003","symbol":"ABC"}])"),
        own_quote},
       ""},
  };
  for (const auto& c : cases) {
    FakeSession fake;
    // Makes ACC1 current through an ACCOUNTS frame, which the rows need for telling their own
    // messages from those of ACC2.
    fake.session.state = testing::snapshot_of({envelope(
        "ACCOUNTS", "null", R"({"currentAccount":{"id":"ACC1"},"availableAccounts":[]})")});
    fake.answer_with(testing::updates_of_frames(c.frames));
    RecordingConsole console;
    const int code = exit_code_of(
        [&] { run_locate_request(request("xyz", 100, "D"), fake.session, console, Waits{}); });
    if (c.err_end.empty()) {
      EXPECT_EQ(code, -1) << c.name << "\n" << console.err_text;
      // A search from position 0 that must hit at 0, so this is a test of how the text begins.
      EXPECT_EQ(console.out_text.rfind(result, 0), 0u) << c.name << "\n" << console.out_text;
    } else {
      EXPECT_EQ(code, 1) << c.name;
      EXPECT_EQ(console.out_text, "") << c.name;
      // Joining the end of the waiting line to the error shows that nothing was printed between
      // the two.
      EXPECT_TRUE(console.err_text.ends_with("(up to 30s)...\n" + c.err_end)) << c.name << "\n"
                                                                              << console.err_text;
    }
  }
}

// The destination is taken from the snapshot: a list that could not be read is not an empty
// one; one given needs no list.
TEST(LocateRequest, UnreadableDestinationsFailOnlyWhenTheyAreNeeded) {
  // One bad entry spoils the whole list: D1 is readable but is not used. In the expected message
  // "destinationCodes 2" means the second entry, counted from one, while the 2 in backquotes is
  // the value found there.
  const BrokerState snapshot = testing::snapshot_of(
      {envelope("SHORT_LOCATE_DESTINATIONS", "\"ACC1\"", R"({"destinationCodes":["D1",2]})")});
  for (const bool given : {false, true}) {
    FakeSession fake;
    fake.session.state = snapshot;
    fake.answer_with({});  // the channel closes after the request
    RecordingConsole console;
    const int code = exit_code_of([&] {
      run_locate_request(request("XYZ", 5, given ? std::optional<std::string>("D") : std::nullopt),
                         fake.session, console, Waits{});
    });
    if (given) {
      // The channel closes without a quote, which is no failure, so the unreadable list had no
      // effect on this run.
      EXPECT_EQ(code, -1) << console.err_text;
      EXPECT_EQ(fake.broker->calls, (std::vector<std::string>{"issue XYZ 5 D"}));
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(console.err_text,
                "The platform sent a SHORT_LOCATE_DESTINATIONS message that could not be read: "
                "destinationCodes 2: invalid type: integer `2`, expected a string\n");
      // The failure comes before the session is started, so nothing has been sent.
      EXPECT_EQ(fake.starts, 0);
    }
  }
}

TEST(LocateAnswer, AcceptAndDecline) {
  FakeBroker broker;
  RecordingConsole console;
  // Until a reply is set, the fake broker lets both answers succeed.
  run_locate_accept("SL-1", broker, console);
  run_locate_decline("SL-2", broker, console);
  EXPECT_EQ(console.out_text, "Locate SL-1 accepted.\nLocate SL-2 declined.\n");
  EXPECT_EQ(console.err_text, "");

  // The kind of error supplies the middle of the message: config gives "config error:" and http
  // gives "HTTP error:". A second console keeps these lines apart from the two successes.
  broker.accept_reply = BrokerError::config("IBKR does not support short locates");
  broker.decline_reply = BrokerError::http("REJECTED: gone");
  RecordingConsole refused;
  EXPECT_EQ(exit_code_of([&] { run_locate_accept("SL-9", broker, refused); }), 1);
  EXPECT_EQ(exit_code_of([&] { run_locate_decline("SL-8", broker, refused); }), 1);
  EXPECT_EQ(refused.out_text, "");
  EXPECT_EQ(refused.err_text,
            "Failed to accept locate SL-9: config error: IBKR does not support short locates\n"
            "Failed to decline locate SL-8: HTTP error: REJECTED: gone\n");
}

}  // namespace
}  // namespace tellaro::cli
