/*
 * Turns change forms into pending rows of changegroupset. Inside one transaction an operation
 * reads the stored campaign, group or keyword, checks the form and upserts a row with the value in
 * effect (prev) and the wanted one (toward); clean_up() then drops rows where the two agree. The
 * operation answers with a word, which may be a refusal, while temporary triggers on the same
 * connection log what happened to the rows. queue() finds an operation by name and joins its word
 * and that tally into an outcome and a message.
 */
#include "ads/queue.h"
#include "common/parse.h"

#include <optional>
#include <set>

#include "ads/ad_figures.h"
#include "ads/change_kinds.h"
#include "common/clock.h"
#include "store/dates.h"
#include "store/db.h"

namespace plumaro::ads {

namespace {

// A form value the operation cannot do without.
Result<std::string> need(const Form& form, const std::string& name) {
  auto it = form.find(name);
  // A field sent empty is refused like one not sent at all, so callers never get an empty text as
  // a success.
  if (it == form.end() || it->second.empty()) return fail("the form lacks " + name);
  return it->second;
}

// Unlike need(), tells a missing field from an empty one, because for campaigncode and isChecked
// the presence of the field itself chooses the path.
std::optional<std::string> given(const Form& form, const std::string& name) {
  auto it = form.find(name);
  if (it == form.end()) return std::nullopt;
  return it->second;
}

// A budget, target or bid as its decimal digits; the portal takes whole won of 0 or more only.
Result<std::string> whole_value(const Form& form, const std::string& name, int64_t at_least = 0) {
  auto text = need(form, name);
  if (!text) return text.failure();
  const auto n = parse::whole(*text);
  if (!n) return fail(name + " must be a whole number, not \"" + *text + "\"");
  if (*n < at_least)
    return fail(name + " must be at least " + std::to_string(at_least) + ", not " +
                std::to_string(*n));
  // Writing the parsed number back gives the spelling std::to_string() gives the stored value.
  // clean_up() compares prev and toward as text, so a stored 300 and a wanted 300 must both read
  // "300".
  return std::to_string(*n);
}

Result<std::string> on_off_value(const Form& form) {
  auto text = need(form, "onoff");
  if (!text) return text.failure();
  // Only these two exact spellings pass, since the word is stored as toward and the queue's SQL
  // compares it with 'on' and 'off'.
  if (*text != "on" && *text != "off")
    return fail("onoff must be on or off, not \"" + *text + "\"");
  return *text;
}

Result<std::string> keyword_value(const Form& form) {
  auto text = need(form, "keyword");
  if (!text) return text.failure();
  // The keyword is normalised before any lookup, because the queries on keyword and changegroupset
  // match it exactly: "Blue Cap" is queued as "bluecap". A text of which nothing remains is
  // refused below.
  auto k = store::transform_string(*text);
  if (k.empty()) return fail("the keyword is empty");
  return k;
}

// One pending change, with both values as text whatever the setting's type. Campaign code, group
// code, kind and keyword form the key that upsert() relies on; the account is carried along but is
// not part of it.
struct Row {
  std::string account, campaigncode, groupcode, settype, keyword, prev, toward;
};

// Inserts the row, or replaces only the wanted value of the pending row with its key.
void upsert(SQLite::Database& db, const Row& r) {
  // Since prev survives an edit, it stays the value from before the first queueing: 450 queued
  // over 300 and then changed to 600 leaves a row 300>600, not 450>600.
  SQLite::Statement q(db,
                      "INSERT INTO changegroupset (account, campaigncode, groupcode, settype,"
                      " applied, keyword, prev, toward) VALUES (?, ?, ?, ?, '', ?, ?, ?)"
                      " ON CONFLICT (campaigncode, groupcode, settype, keyword)"
                      " DO UPDATE SET toward = excluded.toward");
  q.bind(1, r.account);
  q.bind(2, r.campaigncode);
  q.bind(3, r.groupcode);
  q.bind(4, r.settype);
  q.bind(5, r.keyword);
  q.bind(6, r.prev);
  q.bind(7, r.toward);
  q.exec();
  // The moment it was first queued; a later edit of the same row keeps it, as it keeps `prev`.
  SQLite::Statement t(db,
                      "INSERT OR IGNORE INTO changequeued (campaigncode, groupcode, settype,"
                      " keyword, queuedat) VALUES (?, ?, ?, ?, ?)");
  t.bind(1, r.campaigncode);
  t.bind(2, r.groupcode);
  t.bind(3, r.settype);
  t.bind(4, r.keyword);
  t.bind(5, clock::now_text());
  t.exec();
}

// Forgets the queued moments of rows that left the queue since (withdrawn, dropped from the
// change list, applied), so that a row queued again later gets its own.
void forget_gone(SQLite::Database& db) {
  db.exec(
      "DELETE FROM changequeued WHERE NOT EXISTS (SELECT 1 FROM changegroupset c WHERE"
      " c.campaigncode = changequeued.campaigncode AND c.groupcode = changequeued.groupcode AND"
      " c.settype = changequeued.settype AND c.keyword = changequeued.keyword)");
}

// A change back to the value in effect is no change.
void clean_up(SQLite::Database& db) { db.exec("DELETE FROM changegroupset WHERE prev = toward"); }

// The stored values a campaign's changes start from. `groups` is the number of ad groups the store
// holds for it, which campaign_change() needs to be above 0.
struct Campaign {
  std::string account, code, name;
  int64_t isactive = 0, budget = 0, groups = 0;
};

Result<Campaign> read_campaign(SQLite::Database& db, const std::string& code) {
  SQLite::Statement q(db,
                      "SELECT account, campaigncode, campaignname, isactive, budget,"
                      " (SELECT COUNT(*) FROM adsgroup g WHERE g.campaigncode = c.campaigncode)"
                      " FROM campaign c WHERE campaigncode = ?");
  q.bind(1, code);
  if (!q.executeStep()) return fail("there is no campaign " + code + " in the store");
  return Campaign{text_of(q.getColumn(0)),  text_of(q.getColumn(1)),  text_of(q.getColumn(2)),
                  whole_of(q.getColumn(3)), whole_of(q.getColumn(4)), whole_of(q.getColumn(5))};
}

// The stored values a group's changes start from. `pricing` is what nonkeyword_pricing() changes
// and `smarttargetingpricing` what smarttargeting_pricing() changes; the bids of single keywords
// are in StoredKeyword.
struct Group {
  std::string account, campaigncode, code, name, keywordtargeting;
  int64_t isactive = 0, roastarget = 0, smarttargetingpricing = 0, pricing = 0;
};

Result<Group> read_group(SQLite::Database& db, const std::string& code) {
  SQLite::Statement q(db,
                      "SELECT account, campaigncode, groupcode, groupname, keywordtargeting,"
                      " isactive, roastarget, smarttargetingpricing, pricing FROM adsgroup"
                      " WHERE groupcode = ?");
  q.bind(1, code);
  if (!q.executeStep()) return fail("there is no ad group " + code + " in the store");
  return Group{text_of(q.getColumn(0)),  text_of(q.getColumn(1)),  text_of(q.getColumn(2)),
               text_of(q.getColumn(3)),  text_of(q.getColumn(4)),  whole_of(q.getColumn(5)),
               whole_of(q.getColumn(6)), whole_of(q.getColumn(7)), whole_of(q.getColumn(8))};
}

// The field name can be chosen because the form of add_search_list_to_another() carries two
// groups, the second under black_groupcode.
Result<Group> form_group(SQLite::Database& db, const Form& form,
                         const std::string& name = "groupcode") {
  auto code = need(form, name);
  if (!code) return code.failure();
  return read_group(db, *code);
}

// The stored keyword row of a group: its type and bid.
struct StoredKeyword {
  std::string type;
  int64_t pricing = 0;
};

// Expects a keyword already normalised by keyword_value() or transform_string(). nullopt means the
// group does not hold it at all, which callers must keep apart from a stored keyword of another
// type.
std::optional<StoredKeyword> stored_keyword(SQLite::Database& db, const std::string& group,
                                            const std::string& keyword) {
  SQLite::Statement q(db, "SELECT type, pricing FROM keyword WHERE groupcode = ? AND keyword = ?");
  q.bind(1, group);
  q.bind(2, keyword);
  if (!q.executeStep()) return std::nullopt;
  return StoredKeyword{text_of(q.getColumn(0)), whole_of(q.getColumn(1))};
}

// Both tests are false for a keyword that is not stored, so the negation of one does not imply the
// other: !is_negative() also holds for an unknown keyword.
bool is_search(const std::optional<StoredKeyword>& k) { return k && k->type == "manual"; }
bool is_negative(const std::optional<StoredKeyword>& k) { return k && k->type == "blacklist"; }

// Looks for a row of this kind whatever its `applied` mark. With `toward` only a row wanting that
// value counts, so asking for "off" finds a pending removal but not a pending addition.
bool queued(SQLite::Database& db, const std::string& group, const std::string& settype,
            const std::string& keyword, const std::optional<std::string>& toward = std::nullopt) {
  SQLite::Statement q(db,
                      "SELECT 1 FROM changegroupset WHERE groupcode = ? AND settype = ?"
                      " AND keyword = ?" +
                          std::string(toward ? " AND toward = ?" : ""));
  q.bind(1, group);
  q.bind(2, settype);
  q.bind(3, keyword);
  if (toward) q.bind(4, *toward);
  return q.executeStep();
}

// True when one more keyword of the class (type "manual" with queue kind add_searchlist, or
// "blacklist" with add_blacklist) would take the group past the portal's limit, counting the
// stored keywords and every other keyword's pending addition and removal.
bool class_full(SQLite::Database& db, const std::string& group, const std::string& type,
                const std::string& settype, const std::string& keyword) {
  // With 499 stored keywords, one other addition and one other removal pending, the sum is 499 + 1
  // - 1 = 499. The keyword's own pending row is left out through ?4, so asking again for an
  // addition already queued does not count it twice, and rows with prev equal to toward count as
  // no change.
  SQLite::Statement q(
      db,
      "SELECT (SELECT COUNT(*) FROM keyword WHERE groupcode = ?1 AND type = ?2)"
      " + (SELECT COUNT(*) FROM changegroupset WHERE groupcode = ?1 AND settype = ?3"
      "    AND keyword <> ?4 AND toward = 'on' AND prev <> toward)"
      " - (SELECT COUNT(*) FROM changegroupset WHERE groupcode = ?1 AND settype = ?3"
      "    AND keyword <> ?4 AND toward = 'off' AND prev <> toward)");
  q.bind(1, group);
  q.bind(2, type);
  q.bind(3, settype);
  q.bind(4, keyword);
  (void)q.executeStep();
  // A SELECT made of counts yields exactly one row, so the step above needs no check. The + 1 is
  // the keyword about to be added: at a limit of 500, a sum of 499 still has room and 500 does
  // not.
  return q.getColumn(0).getInt64() + 1 > kKeywordLimit;
}

// What the queue's own transaction did to the pending rows: a temporary trigger of the
// transaction's connection logs every insert, update and delete of changegroupset, and each key's
// first value before and last value after tell whether the call added, replaced or withdrew it.
class QueueLog {
 public:
  explicit QueueLog(SQLite::Database& db) : db_(db) {
    db_.exec(
        "CREATE TEMP TABLE IF NOT EXISTS queue_log (seq INTEGER PRIMARY KEY, campaigncode,"
        " groupcode, settype, keyword, had_old, old_toward, has_new, new_toward)");
    // The temporary table and triggers last as long as the connection, so on a connection used
    // before they already exist and may hold an earlier call's entries, which would distort the
    // tally.
    db_.exec("DELETE FROM temp.queue_log");
    const char* kKey =
        "campaigncode, groupcode, settype, keyword, had_old, old_toward, has_new,"
        " new_toward";
    // had_old and has_new tell whether the row existed before and after the statement: 0 and 1 for
    // an insert, 1 and 1 for an update, 1 and 0 for a delete. An upsert that meets an existing key
    // is logged by the update trigger, which is how a replacement is told from an addition.
    db_.exec(std::string("CREATE TEMP TRIGGER IF NOT EXISTS queue_log_insert AFTER INSERT ON"
                         " main.changegroupset BEGIN INSERT INTO queue_log (") +
             kKey +
             ") VALUES (NEW.campaigncode, NEW.groupcode, NEW.settype, NEW.keyword, 0, NULL, 1,"
             " NEW.toward); END");
    db_.exec(std::string("CREATE TEMP TRIGGER IF NOT EXISTS queue_log_update AFTER UPDATE ON"
                         " main.changegroupset BEGIN INSERT INTO queue_log (") +
             kKey +
             ") VALUES (NEW.campaigncode, NEW.groupcode, NEW.settype, NEW.keyword, 1, OLD.toward,"
             " 1, NEW.toward); END");
    db_.exec(std::string("CREATE TEMP TRIGGER IF NOT EXISTS queue_log_delete AFTER DELETE ON"
                         " main.changegroupset BEGIN INSERT INTO queue_log (") +
             kKey +
             ") VALUES (OLD.campaigncode, OLD.groupcode, OLD.settype, OLD.keyword, 1, OLD.toward,"
             " 0, NULL); END");
  }

  // Compares only the first and the last entry of each key, so steps in between cancel out. A row
  // inserted and then deleted by clean_up() goes from absent to absent and counts as nothing; a
  // pending row first updated and then deleted counts as one withdrawal, not as a replacement too.
  [[nodiscard]] QueueTally tally() const {
    SQLite::Statement q(
        db_,
        "SELECT f.had_old, f.old_toward, l.has_new, l.new_toward FROM"
        " (SELECT campaigncode, groupcode, settype, keyword, MIN(seq) AS first, MAX(seq) AS last"
        "  FROM queue_log GROUP BY campaigncode, groupcode, settype, keyword) k"
        " JOIN queue_log f ON f.seq = k.first JOIN queue_log l ON l.seq = k.last");
    QueueTally out;
    while (q.executeStep()) {
      const bool before = q.getColumn(0).getInt() == 1, after = q.getColumn(2).getInt() == 1;
      if (!before && after) {
        ++out.added;
      } else if (before && !after) {
        // The row was there before the call and is gone after it, whether an explicit DELETE or
        // clean_up() took it.
        ++out.withdrawn;
      } else if (before && after && text_of(q.getColumn(1)) != text_of(q.getColumn(3))) {
        // An update is logged even when it writes the value already there. Comparing the texts
        // keeps 450 queued over a pending 450 out of the count, so answer_of() can report it as
        // unchanged.
        ++out.replaced;
      }
    }
    return out;
  }

 private:
  // Temporary tables are visible only on the connection that made them, so the log must use the
  // transaction's own connection, and that connection must outlive it.
  SQLite::Database& db_;
};

// Runs `body` in one transaction; a store that cannot be read or written is a failure, never a
// success, and leaves the queue as it was. With `tally`, says there what the call did to the
// pending rows.
template <class T, class Body>
Result<T> in_transaction(QueueTally* tally, Body&& body) {
  try {
    auto db = store::db_conn();
    // The transaction rolls back in its destructor unless it was committed, so a failed body or an
    // exception undoes every write made below, those of forget_gone() included.
    SQLite::Transaction tx(db);
    // Has to run before the body. Otherwise a row withdrawn by an earlier call would leave its old
    // moment behind, and the INSERT OR IGNORE in upsert() would keep that moment for the newly
    // queued row. Rows withdrawn by this call lose theirs at the next one.
    forget_gone(db);
    std::optional<QueueLog> log;
    // The triggers log only what happens after they exist, so the log must be set up before the
    // body writes.
    if (tally != nullptr) log.emplace(db);
    Result<T> out = body(db);
    // Filled in before the commit, which can still throw, so the tally means something only when
    // the returned result is a success.
    if (out && log) *tally = log->tally();
    // A refusal word such as "cnt_over" is a success here and commits as well. add_search_list()
    // depends on this: it answers "before" after deleting a pending removal, and that deletion has
    // to stay.
    if (out) tx.commit();
    return out;
  } catch (const std::exception& e) {
    // SQLiteCpp reports its errors by throwing. They become a failure here, so callers have only
    // the Result to check.
    return fail("the change could not be queued", {e.what()});
  }
}

// Drops the answer word, for operations whose only success is "true".
Status as_status(const Result<std::string>& r) {
  if (!r) return r.failure();
  return ok();
}

// The last steps of every property change: the owner's keys on the row `make` built, then queued.
Result<std::string> queue_property(SQLite::Database& db, Result<Row> row, const char* settype,
                                   const std::string& account, const std::string& campaigncode,
                                   const std::string& groupcode) {
  // `make` hands on a bad form value as a failure, and it must be caught here, before the row is
  // touched or written.
  if (!row) return row.failure();
  row->account = account;
  row->campaigncode = campaigncode;
  row->groupcode = groupcode;
  row->settype = settype;
  // A property has no keyword, but the key needs one. The fixed word makes the key unique per
  // owner and kind, so a second change of the same property edits the pending row instead of
  // adding another.
  row->keyword = kNotKeyword;
  upsert(db, *row);
  // This is also how a change is taken back: with a row 300>500 pending, a form asking for 300
  // turns it into 300>300, and the row is deleted.
  clean_up(db);
  return std::string("true");
}

// The common steps of a campaign property.
Status campaign_change(const Form& form, const char* settype, QueueTally* tally,
                       const std::function<Result<Row>(const Campaign&)>& make) {
  // `make` only pairs the stored value with the form's; the lookup, the check for groups and the
  // queueing are the same for the campaign properties that come through here.
  return as_status(
      in_transaction<std::string>(tally, [&](SQLite::Database& db) -> Result<std::string> {
        auto code = need(form, "campaigncode");
        if (!code) return code.failure();
        auto c = read_campaign(db, *code);
        if (!c) return c.failure();
        // The applier checks a campaign's change through one of its groups; without any the change
        // could never be seen to take, and would stop the account's other changes at every run.
        if (c->groups == 0)
          return fail("the campaign " + *code +
                      " has no ad group in the store, so its change could not be checked; collect "
                      "the campaigns again first");
        // A campaign's change belongs to no single group, so kCampaignChange takes the place of
        // the group code in the row's key.
        return queue_property(db, make(*c), settype, c->account, c->code, kCampaignChange);
      }));
}

Status group_change(const Form& form, const char* settype, QueueTally* tally,
                    const std::function<Result<Row>(const Group&)>& make) {
  // `make` gets the group as read inside this transaction, so prev and the queued row come from
  // the same state of the store.
  return as_status(
      in_transaction<std::string>(tally, [&](SQLite::Database& db) -> Result<std::string> {
        auto g = form_group(db, form);
        if (!g) return g.failure();
        return queue_property(db, make(*g), settype, g->account, g->campaigncode, g->code);
      }));
}

std::string on_off_text(bool on) { return on ? "on" : "off"; }

// Hands on the failure of a form value, or builds a row holding only its two values;
// queue_property() fills in the five owner and key fields left empty here.
Result<Row> with(std::string prev, const Result<std::string>& toward) {
  if (!toward) return toward.failure();
  return Row{"", "", "", "", "", std::move(prev), *toward};
}

// Fills in the keys itself, unlike with(), because the keyword operations call upsert() directly
// and may write several rows in one call.
Row keyword_row(const Group& g, const char* settype, const std::string& keyword, std::string prev,
                std::string toward) {
  return Row{g.account, g.campaigncode,  g.code,           settype,
             keyword,   std::move(prev), std::move(toward)};
}

}  // namespace

Status campaign_name(const Form& form, QueueTally* tally) {
  return campaign_change(form, "campaign_name", tally, [&](const Campaign& c) {
    // The name is queued as it was sent; only a missing or empty one is refused.
    return with(c.name, need(form, "campaignname"));
  });
}

Status campaign_onoff(const Form& form, QueueTally* tally) {
  return campaign_change(form, "campaign_onoff", tally, [&](const Campaign& c) {
    // Only a stored 1 counts as on. Any other number gives a prev of "off", and asking for "off"
    // then queues nothing.
    return with(on_off_text(c.isactive == 1), on_off_value(form));
  });
}

Status campaign_budget(const Form& form, QueueTally* tally) {
  return campaign_change(form, "campaign_budget", tally, [&](const Campaign& c) {
    // whole_value() has a lower bound of 0 by default, so a budget of 0 is accepted.
    return with(std::to_string(c.budget), whole_value(form, "budget"));
  });
}

Status group_name(const Form& form, QueueTally* tally) {
  return group_change(form, "group_name", tally,
                      [&](const Group& g) { return with(g.name, need(form, "groupname")); });
}

Status group_onoff(const Form& form, QueueTally* tally) {
  return group_change(form, "group_onoff", tally, [&](const Group& g) {
    return with(on_off_text(g.isactive == 1), on_off_value(form));
  });
}

Status group_roas(const Form& form, QueueTally* tally) {
  return group_change(form, "group_roas", tally, [&](const Group& g) {
    return with(std::to_string(g.roastarget), whole_value(form, "roas"));
  });
}

Status smarttargeting_onoff(const Form& form, QueueTally* tally) {
  return group_change(form, "smarttargeting_onoff", tally, [&](const Group& g) {
    // The store keeps a targeting word where the form sends on or off. AUTOMATIC is translated to
    // "on" and anything else to "off", so that clean_up() can compare the two.
    return with(on_off_text(g.keywordtargeting == "AUTOMATIC"), on_off_value(form));
  });
}

Status smarttargeting_pricing(const Form& form, QueueTally* tally) {
  return group_change(form, "smarttargeting_pricing", tally, [&](const Group& g) {
    return with(std::to_string(g.smarttargetingpricing), whole_value(form, "pricing"));
  });
}

Status nonkeyword_pricing(const Form& form, QueueTally* tally) {
  return group_change(form, "nonkeyword_pricing", tally, [&](const Group& g) {
    // The portal raises a lower bid to its minimum, so a lower one would never be seen in effect.
    return with(std::to_string(g.pricing), whole_value(form, "pricing", kMinNonSearchBid));
  });
}

Status many_groupreport_cpc_change(const nlohmann::json& body, QueueTally* tally) {
  return as_status(
      in_transaction<std::string>(tally, [&](SQLite::Database& db) -> Result<std::string> {
        if (!body.is_object()) return fail("the bids must come as a JSON object");
        // A bid may arrive as a JSON number or as a string. dump() writes the number 450 as the
        // text 450, so whole_value() judges both by the same rule.
        auto text_of_member = [](const nlohmann::json& v) {
          return v.is_string() ? v.get<std::string>() : v.dump();
        };
        if (!body.contains("groupcode")) return fail("the bids lack groupcode");
        auto g = read_group(db, text_of_member(body["groupcode"]));
        if (!g) return g.failure();
        std::map<std::string, int64_t> bids;
        {
          // IFNULL keeps keywords stored without a type: a plain comparison of NULL with
          // 'blacklist' is not true and would leave them out.
          SQLite::Statement q(db,
                              "SELECT keyword, pricing FROM keyword WHERE groupcode = ?"
                              " AND IFNULL(type, '') <> 'blacklist'");
          q.bind(1, g->code);
          while (q.executeStep()) bids[text_of(q.getColumn(0))] = whole_of(q.getColumn(1));
        }
        if (bids.empty()) return fail("the ad group " + g->code + " has no search keyword");
        std::set<std::string> pending;
        {
          SQLite::Statement q(db,
                              "SELECT keyword FROM changegroupset WHERE groupcode = ?"
                              " AND settype = 'change_cpc'");
          q.bind(1, g->code);
          while (q.executeStep()) pending.insert(text_of(q.getColumn(0)));
        }
        // Every bid is read before anything is written: one bad bid queues none.
        std::vector<Row> rows;
        for (const auto& [name, value] : body.items()) {
          // The object's other names are keywords; these two say whose bids they are.
          if (name == "groupcode" || name == "campaigncode") continue;
          const auto keyword = store::transform_string(name);
          auto stored = bids.find(keyword);
          // A name that is not a search keyword of this group is passed over before its value is
          // read, so even an unusable value there does not fail the call.
          if (stored == bids.end()) continue;
          // Wrapping the value in a form of one field reuses the check of single bids and puts the
          // keyword into the error message.
          auto bid = whole_value({{name, text_of_member(value)}}, name);
          if (!bid) return bid.failure();
          // A bid equal to the stored one matters only when the keyword has a pending row. With
          // 300 stored and 300>450 pending, sending 300 has to be written so that clean_up() can
          // withdraw the row; without a pending row there is nothing to do.
          if (pending.count(keyword) || *bid != std::to_string(stored->second))
            rows.push_back(
                keyword_row(*g, "change_cpc", keyword, std::to_string(stored->second), *bid));
        }
        for (const auto& r : rows) upsert(db, r);
        clean_up(db);
        return std::string("true");
      }));
}

Result<std::string> groupreport_cpc_change(const Form& form, QueueTally* tally) {
  return in_transaction<std::string>(tally, [&](SQLite::Database& db) -> Result<std::string> {
    auto g = form_group(db, form);
    if (!g) return g.failure();
    auto keyword = keyword_value(form);
    if (!keyword) return keyword.failure();
    auto bid = whole_value(form, "cpc");
    if (!bid) return bid.failure();
    // The presence of campaigncode chooses the case: with it the bid is for a keyword the store
    // already holds, without it for one whose bid is already in the queue.
    if (given(form, "campaigncode")) {
      const auto stored = stored_keyword(db, g->code, *keyword);
      if (!stored || stored->type == "blacklist")
        return fail("\"" + *keyword + "\" is not a search keyword of ad group " + g->code);
      upsert(db, keyword_row(*g, "change_cpc", *keyword, std::to_string(stored->pricing), *bid));
    } else {
      // Only an existing pending bid can be edited on this path, such as the one add_search_list()
      // queues beside an addition. Without one the answer is "no" and nothing is written.
      if (!queued(db, g->code, "change_cpc", *keyword)) return std::string("no");
      // upsert() changes only toward on a row that exists, so the pending row keeps its own prev
      // and the "0" given here does not replace it.
      upsert(db, keyword_row(*g, "change_cpc", *keyword, "0", *bid));
    }
    clean_up(db);
    return std::string("true");
  });
}

Status cancel_cpc_change(const Form& form, QueueTally* tally) {
  return as_status(
      in_transaction<std::string>(tally, [&](SQLite::Database& db) -> Result<std::string> {
        auto g = form_group(db, form);
        if (!g) return g.failure();
        // Takes back the pending bids of the whole group whatever the keyword; pending changes of
        // other kinds stay queued.
        SQLite::Statement q(
            db, "DELETE FROM changegroupset WHERE groupcode = ? AND settype = 'change_cpc'");
        q.bind(1, g->code);
        q.exec();
        clean_up(db);
        return std::string("true");
      }));
}

Status groupreport_resultkeyword_change_cpc(const std::string& groupcode, const Form& form,
                                            QueueTally* tally) {
  return as_status(
      in_transaction<std::string>(tally, [&](SQLite::Database& db) -> Result<std::string> {
        auto g = read_group(db, groupcode);
        if (!g) return g.failure();
        auto keyword = keyword_value(form);
        if (!keyword) return keyword.failure();
        auto bid = whole_value(form, "cpc");
        if (!bid) return bid.failure();
        const auto stored = stored_keyword(db, g->code, *keyword);
        // A stored keyword of any type but blacklist counts as a search keyword here, which is
        // wider than is_search().
        const bool search = stored && stored->type != "blacklist";
        // The portal only takes a bid of a keyword on the group's search list.
        if (!search && !queued(db, g->code, "add_searchlist", *keyword, "on"))
          return fail("\"" + *keyword + "\" is not a search keyword of ad group " + g->code +
                      "; add it as a search keyword first");
        // A keyword whose addition is still pending has no bid in effect, so its prev is "0"
        // rather than a stored bid.
        upsert(db, keyword_row(*g, "change_cpc", *keyword,
                               search ? std::to_string(stored->pricing) : "0", *bid));
        return std::string("true");
      }));
}

Result<std::string> add_blacklist(const Form& form, QueueTally* tally) {
  return in_transaction<std::string>(tally, [&](SQLite::Database& db) -> Result<std::string> {
    auto g = form_group(db, form);
    if (!g) return g.failure();
    auto keyword = keyword_value(form);
    if (!keyword) return keyword.failure();
    auto onoff = on_off_value(form);
    if (!onoff) return onoff.failure();
    const auto stored = stored_keyword(db, g->code, *keyword);
    if (*onoff == "on") {
      // A stored search keyword can be queued as negative only when its removal from the search
      // list is already pending, because a group cannot hold it as both.
      if (is_search(stored) && !queued(db, g->code, "add_searchlist", *keyword, "off"))
        return std::string("before_search");
      // A keyword that is already negative takes no new place, so the limit is not asked for it.
      // Removals skip both checks, as they only free a place.
      if (!is_negative(stored) && class_full(db, g->code, "blacklist", "add_blacklist", *keyword))
        return std::string("cnt_over");
    }
    // prev is the keyword's present state, so asking for that state gives on>on or off>off, and
    // clean_up() removes the row together with any earlier wish it held.
    upsert(db,
           keyword_row(*g, "add_blacklist", *keyword, on_off_text(is_negative(stored)), *onoff));
    clean_up(db);
    return std::string("true");
  });
}

Result<std::string> add_search_list(const std::string& groupcode, const Form& form,
                                    QueueTally* tally) {
  return in_transaction<std::string>(tally, [&](SQLite::Database& db) -> Result<std::string> {
    // An empty group code means that the form names the group; queue_operations() calls it that
    // way.
    auto g = groupcode.empty() ? form_group(db, form) : read_group(db, groupcode);
    if (!g) return g.failure();
    auto keyword = keyword_value(form);
    if (!keyword) return keyword.failure();
    auto onoff = on_off_value(form);
    if (!onoff) return onoff.failure();
    const auto stored = stored_keyword(db, g->code, *keyword);
    const bool adding = *onoff == "on";
    // Only an addition reads cpc from the form. A removal needs no bid, and this start value is
    // then never queued.
    Result<std::string> bid = std::string("0");
    if (adding) {
      // The counterpart of the check in add_blacklist(): a negative keyword passes only when the
      // end of its negative state is already pending.
      if (is_negative(stored) && !queued(db, g->code, "add_blacklist", *keyword, "off"))
        return std::string("before_black");
      if (!is_search(stored) && class_full(db, g->code, "manual", "add_searchlist", *keyword))
        return std::string("cnt_over");
      bid = whole_value(form, "cpc");
      if (!bid) return bid.failure();
    }
    // Comes after the bid was checked, so a form without a usable cpc fails even for a keyword
    // already on the search list.
    if (adding && is_search(stored)) {
      // Already a search keyword: what is left to do is withdrawing a pending removal.
      SQLite::Statement q(db,
                          "DELETE FROM changegroupset WHERE groupcode = ? AND keyword = ?"
                          " AND toward = 'off'");
      q.bind(1, g->code);
      q.bind(2, *keyword);
      q.exec();
      return std::string("before");
    }
    // Any stored type but blacklist gives "on" here, while is_search() above asks for exactly
    // "manual".
    const std::string prev = stored && !is_negative(stored) ? "on" : "off";
    upsert(db, keyword_row(*g, "add_searchlist", *keyword, prev, *onoff));
    if (adding) {
      // The bid is a row of its own beside the addition, with "0" as prev because no bid is in
      // effect yet. Adding the keyword again with another cpc changes only the wanted value of
      // this row.
      upsert(db, keyword_row(*g, "change_cpc", *keyword, "0", *bid));
      // A negative keyword becomes a search keyword only once it is no longer negative.
      if (is_negative(stored)) upsert(db, keyword_row(*g, "add_blacklist", *keyword, "on", "off"));
    } else {
      // A removal carries no bid.
      SQLite::Statement q(db,
                          "DELETE FROM changegroupset WHERE groupcode = ? AND keyword = ?"
                          " AND settype = 'change_cpc'");
      q.bind(1, g->code);
      q.bind(2, *keyword);
      q.exec();
    }
    // Removing a keyword whose addition is still pending turns its row from off>on into off>off,
    // which goes here. With its bid row deleted above, the tally counts two withdrawals and
    // nothing is left to apply.
    clean_up(db);
    return std::string("true");
  });
}

Result<std::string> add_search_list_to_another(const Form& form, QueueTally* tally) {
  // Queues the keyword as a search keyword of the group in groupcode and, where possible, as a
  // negative one of the group in black_groupcode. Both halves share one transaction, so a failure
  // queues neither.
  return in_transaction<std::string>(tally, [&](SQLite::Database& db) -> Result<std::string> {
    auto keyword = keyword_value(form);
    if (!keyword) return keyword.failure();
    auto target = form_group(db, form);
    if (!target) return target.failure();
    auto source = form_group(db, form, "black_groupcode");
    if (!source) return source.failure();
    const auto checked = given(form, "isChecked");
    // A form without isChecked asks for the move; only a value other than "true" cancels it.
    if (checked && *checked != "true") {
      // Deletes the kinds of row this operation queues: the addition and the bid in the target
      // group and the negative keyword in the source group. Pending removals are left alone. The
      // answer is "cancel" even when nothing was pending, and the empty tally then makes the
      // outcome unchanged.
      SQLite::Statement q(
          db,
          "DELETE FROM changegroupset WHERE keyword = ?1 AND ((groupcode = ?2 AND"
          " ((settype = 'add_searchlist' AND toward = 'on') OR settype = 'change_cpc'))"
          " OR (groupcode = ?3 AND settype = 'add_blacklist' AND toward = 'on'))");
      q.bind(1, *keyword);
      q.bind(2, target->code);
      q.bind(3, source->code);
      q.exec();
      return std::string("cancel");
    }
    const auto in_target = stored_keyword(db, target->code, *keyword);
    if (is_search(in_target)) return std::string("before");
    // A full target refuses the whole move, whereas a full negative list in the source only leaves
    // out that half further down.
    if (class_full(db, target->code, "manual", "add_searchlist", *keyword))
      return std::string("cnt_over");
    auto bid = whole_value(form, "cpc");
    if (!bid) return bid.failure();
    const auto in_source = stored_keyword(db, source->code, *keyword);
    // The portal refuses a negative keyword that is a search keyword of the same group, and a
    // 501st one: the move then goes without it.
    const bool add_negative = !is_negative(in_source) && !is_search(in_source) &&
                              !class_full(db, source->code, "blacklist", "add_blacklist", *keyword);
    upsert(db, keyword_row(*target, "add_searchlist", *keyword,
                           on_off_text(in_target && !is_negative(in_target)), "on"));
    upsert(db, keyword_row(*target, "change_cpc", *keyword, "0", *bid));
    if (add_negative) upsert(db, keyword_row(*source, "add_blacklist", *keyword, "off", "on"));
    clean_up(db);
    // "complete_one" tells answer_of() that the negative half was left out, so that its message
    // can say so.
    return std::string(add_negative ? "complete_all" : "complete_one");
  });
}

const std::vector<QueueOperation>& queue_operations() {
  using StatusOp = Status (*)(const Form&, QueueTally*);
  using WordOp = Result<std::string> (*)(const Form&, QueueTally*);
  // Wraps operations that return only a Status so that they answer "true" and fit the one
  // signature the table needs.
  auto word = [](StatusOp f) -> QueueOperation::Run {
    return [f](const Form& form, QueueTally* tally) -> Result<std::string> {
      auto s = f(form, tally);
      if (!s) return s.failure();
      return std::string("true");
    };
  };
  auto answer = [](WordOp f) -> QueueOperation::Run { return f; };
  // Built on the first call and kept. The wrappers hold copies of the function pointers, so the
  // entries stay valid after this call's own locals are gone.
  static const std::vector<QueueOperation> ops = {
      {"campaign_name", word(&campaign_name)},
      {"campaign_onoff", word(&campaign_onoff)},
      {"campaign_budget", word(&campaign_budget)},
      {"group_name", word(&group_name)},
      {"group_onoff", word(&group_onoff)},
      {"group_roas", word(&group_roas)},
      {"smarttargeting_onoff", word(&smarttargeting_onoff)},
      {"smarttargeting_pricing", word(&smarttargeting_pricing)},
      {"nonkeyword_pricing", word(&nonkeyword_pricing)},
      {"many_groupreport_cpc_change",
       [](const Form& form, QueueTally* tally) -> Result<std::string> {
         // A form holds only texts, so the bids reach the operation as JSON strings, which it
         // reads like numbers.
         nlohmann::json body = nlohmann::json::object();
         for (const auto& [k, v] : form) body[k] = v;
         auto s = many_groupreport_cpc_change(body, tally);
         if (!s) return s.failure();
         return std::string("true");
       }},
      {"groupreport_cpc_change", answer(&groupreport_cpc_change)},
      {"cancel_cpc_change", word(&cancel_cpc_change)},
      {"add_blacklist", answer(&add_blacklist)},
      {"add_search_list",
       [](const Form& form, QueueTally* tally) { return add_search_list("", form, tally); }},
      {"add_search_list_to_another", answer(&add_search_list_to_another)},
      {"groupreport_resultkeyword_change_cpc",
       [](const Form& form, QueueTally* tally) -> Result<std::string> {
         // The operation takes the group as an argument of its own and reads only keyword and cpc
         // from the form, so the group is picked out here.
         auto g = need(form, "groupcode");
         if (!g) return g.failure();
         auto s = groupreport_resultkeyword_change_cpc(*g, form, tally);
         if (!s) return s.failure();
         return std::string("true");
       }},
  };
  return ops;
}

namespace {

struct Refusal {
  const char* word;
  const char* message;
};
// The words must match the operations' return values letter for letter. One that is not listed
// here is judged by the tally alone and would be reported as queued or unchanged, not as refused.
constexpr Refusal kRefusals[] = {
    {"cnt_over", "키워드는 그룹마다 500개까지 등록할 수 있어 추가하지 않았습니다."},
    {"before", "이미 이 그룹의 검색 키워드입니다."},
    {"before_black",
     "이 그룹의 제외 키워드입니다. 먼저 제외 키워드에서 삭제한 뒤 검색 키워드로 추가해 주세요."},
    {"before_search",
     "이 그룹의 검색 키워드입니다. 먼저 검색 키워드에서 삭제한 뒤 제외 키워드로 등록해 주세요."},
    {"no",
     "추가 대기 중인 키워드가 아니어서 입찰가를 바꾸지 않았습니다. 먼저 키워드를 추가해 주세요."},
};

}  // namespace

// nullptr means the word refuses nothing, as with "true", "cancel" or "complete_all".
const char* refusal_message(const std::string& word) {
  for (const Refusal& r : kRefusals)
    if (word == r.word) return r.message;
  return nullptr;
}

// The first branch that fits decides, so a call that did several things is named after the
// strongest: one row added and one replaced is reported as queued. The tally in the answer keeps
// all three counts.
QueueAnswer answer_of(const std::string& word, const QueueTally& tally) {
  QueueAnswer a{QueueOutcome::unchanged, word, tally, ""};
  if (const char* refusal = refusal_message(word)) {
    a.outcome = QueueOutcome::refused;
    a.message = refusal;
    // A refused call can still have changed the queue: add_search_list() answers "before" for a
    // keyword already listed, after deleting its pending removal.
    if (tally.withdrawn > 0) a.message += " 대기 중이던 삭제는 취소했습니다.";
  } else if (tally.added > 0) {
    a.outcome = QueueOutcome::queued;
    a.message = word == "complete_one"
                    ? "검색 키워드로 추가하도록 변경 목록에 넣었습니다. 제외 키워드는 이미 있거나 "
                      "한도에 차서 등록하지 않았습니다."
                    : "변경 목록에 넣었습니다. 변경 목록에서 적용하면 광고 센터에 반영됩니다.";
  } else if (tally.replaced > 0) {
    a.outcome = QueueOutcome::replaced;
    a.message = "변경 목록에 있던 값을 새 값으로 바꿨습니다.";
  } else if (tally.withdrawn > 0) {
    a.outcome = QueueOutcome::withdrawn;
    a.message = word == "cancel" ? "대기 중이던 변경을 취소했습니다."
                                 : "지금 적용된 값과 같아 대기 중이던 변경을 목록에서 뺐습니다.";
  } else {
    a.message = "바뀐 것이 없습니다. 같은 변경이 이미 목록에 있거나 지금 적용된 값과 같습니다.";
  }
  return a;
}

const char* outcome_text(QueueOutcome o) {
  switch (o) {
    case QueueOutcome::queued:
      return "queued";
    case QueueOutcome::replaced:
      return "replaced";
    case QueueOutcome::withdrawn:
      return "withdrawn";
    case QueueOutcome::unchanged:
      return "unchanged";
    case QueueOutcome::refused:
      return "refused";
  }
  // Reached only with a value outside the enum. As the switch has no default, compilers that check
  // enum switches can point out an outcome added without a text.
  return "unchanged";
}

Result<QueueAnswer> queue(const std::string& name, const Form& form) {
  for (const auto& op : queue_operations()) {
    if (op.name != name) continue;
    QueueTally tally;
    // Passing the tally is what turns on the row log in in_transaction(); a direct caller may pass
    // nullptr and get only the word.
    auto word = op.run(form, &tally);
    if (!word) return word.failure();
    return answer_of(*word, tally);
  }
  return fail("there is no queue operation " + name);
}

nlohmann::ordered_json answer_json(const Result<QueueAnswer>& answer) {
  // A failure has the same three fields as any other answer, so a reader can take answer, word and
  // message without knowing the case first.
  if (!answer)
    return {{"answer", "fail"},
            {"word", "fail"},
            {"message", "변경하지 않았습니다: " + answer.error()}};
  const QueueAnswer& a = *answer;
  nlohmann::ordered_json out = {
      {"answer", outcome_text(a.outcome)}, {"word", a.word}, {"message", a.message}};
  // A refusal carries no counts, not even when it withdrew a pending removal; its message tells
  // that instead.
  if (a.outcome == QueueOutcome::refused) return out;
  out["added"] = a.tally.added;
  out["replaced"] = a.tally.replaced;
  out["withdrawn"] = a.tally.withdrawn;
  return out;
}

}  // namespace plumaro::ads
