#include "store/schema.h"

#include <algorithm>

namespace plumaro::store {

bool Table::has_column(std::string_view column) const {
  return std::any_of(columns.begin(), columns.end(),
                     [&](const Column& c) { return c.name == column; });
}

std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string Table::create_sql() const {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + quote_ident(name) + " (";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) sql += ", ";
    sql += quote_ident(columns[i].name);
    if (!columns[i].type.empty()) sql += " " + columns[i].type;
    if (columns[i].not_null) sql += " NOT NULL";
  }
  if (!primary_key.empty()) {
    sql += ", PRIMARY KEY (";
    for (size_t i = 0; i < primary_key.size(); ++i) {
      if (i) sql += ", ";
      sql += quote_ident(primary_key[i]);
    }
    sql += ")";
  }
  sql += ")";
  return sql;
}

std::string Index::create_sql() const {
  std::string sql =
      "CREATE INDEX IF NOT EXISTS " + quote_ident(name) + " ON " + quote_ident(table) + " (";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) sql += ", ";
    sql += quote_ident(columns[i]);
  }
  return sql + ")";
}

const std::vector<Table>& db_tables() {
  // Creation order matters only for readability of a dump; it is the order of the first release
  // that had each table.
  static const std::vector<Table> tables = {
      {"log",
       {{"account", "TEXT"}, {"actionname", "TEXT"}, {"context", "TEXT"}, {"logdate", "TEXT"}},
       {}},
      {"account", {{"sid", "TEXT"}, {"password", "TEXT"}, {"joindate", "TEXT"}}, {"sid"}},
      {"prdlist",
       {{"account", "TEXT"},
        {"prdcode", "TEXT"},
        {"prdname", ""},
        {"catcode", "TEXT"},
        {"sellfee", "REAL"},
        {"keyword", "TEXT"},
        {"thumb", "TEXT"},
        {"createat", "TEXT"},
        {"soldtotal", "INTEGER"},
        {"amounttotal", "INTEGER"},
        {"margintotal", "INTEGER"},
        {"onsale", "TEXT"},
        {"deleted", "TEXT"}},
       {"prdcode"}},
      {"optlist",
       {{"account", "TEXT"},        {"optcode", "TEXT"},       {"prdcode", "TEXT"},
        {"dispcode", "TEXT"},       {"sellerprdcode", "TEXT"}, {"dispname", "TEXT"},
        {"optname", "TEXT"},        {"deltype", "TEXT"},       {"delprice", "INTEGER"},
        {"price", "INTEGER"},       {"prdcost", "INTEGER"},    {"realshipcost", "INTEGER"},
        {"jetcost", "INTEGER"},     {"returnfee", "INTEGER"},  {"stock", "INTEGER"},
        {"onsale", "TEXT"},         {"soldtotal", "INTEGER"},  {"amounttotal", "INTEGER"},
        {"margintotal", "INTEGER"}, {"deleted", "TEXT"},       {"thumb", "TEXT"}},
       {"optcode"}},
      {"discount",
       {{"primarykey", "TEXT"},
        {"account", "TEXT"},
        {"optcode", "TEXT"},
        {"valdate", "TEXT"},
        {"discountprice", "INTEGER"}},
       {"primarykey"}},
      {"df",
       {{"df", "TEXT"},
        {"sellfee", "INTEGER"},
        {"prdcost", "INTEGER"},
        {"realshipcost", "INTEGER"},
        {"jetinoutcost", "INTEGER"},
        {"jetshipcost", "INTEGER"},
        {"jetcost", "INTEGER"}},
       {"df"}},
      {"order",
       {{"account", "TEXT"},
        {"orderdate", "TEXT"},
        {"ordernum", "TEXT"},
        {"status", "TEXT"},
        {"prdcode", "TEXT"},
        {"optcode", "TEXT"},
        {"orderq", "INTEGER"},
        {"orderamount", "INTEGER"},
        {"shipamount", "INTEGER"},
        {"shipcostfactor", "REAL"},
        {"returnfee", "INTEGER"}},
       {"orderdate", "ordernum", "optcode"}},
      {"jet_order",
       {{"account", "TEXT"},
        {"orderdate", "TEXT"},
        {"ordernum", "TEXT"},
        {"status", "TEXT"},
        {"prdcode", "TEXT"},
        {"optcode", "TEXT"},
        {"orderq", "INTEGER"},
        {"orderamount", "INTEGER"},
        {"sellfee", "INTEGER"},
        {"jetcost", "INTEGER"},
        {"jetinoutcost", ""},
        {"jetshipcost", "INTEGER"},
        {"jetcost_est", "INTEGER"}},
       {"orderdate", "ordernum", "optcode", "status"}},
      {"total",
       {{"account", "TEXT"},         {"orderdate", "TEXT"},         {"optcode", "TEXT"},
        {"prdcode", "TEXT"},         {"deltype", "TEXT"},           {"orderq", "INTEGER"},
        {"orderamount", "INTEGER"},  {"shipamount", "INTEGER"},     {"prdcost", "INTEGER"},
        {"realshipcost", "INTEGER"}, {"jetcost", "INTEGER"},        {"returncnt", "INTEGER"},
        {"returnfee", "INTEGER"},    {"sellfee", "INTEGER"},        {"storagefee", "INTEGER"},
        {"compensation", "INTEGER"}, {"loss", "INTEGER"},           {"loss_prdcost", "INTEGER"},
        {"adscost", "INTEGER"},      {"impressioncnt", "INTEGER"},  {"clickcnt", "INTEGER"},
        {"adsorderq", "INTEGER"},    {"adsorderamount", "INTEGER"}, {"margin", "INTEGER"},
        {"pageview", "INTEGER"},     {"visitor", "INTEGER"},        {"cart", "INTEGER"}},
       {"orderdate", "optcode"}},
      {"adsreport",
       {{"account", "TEXT"},
        {"adsdate", "TEXT"},
        {"bidtype", "TEXT"},
        {"selltype", "TEXT"},
        {"adstype", "TEXT"},
        {"campaigncode", "TEXT"},
        {"campaignname", "TEXT"},
        {"groupcode", "TEXT"},
        {"adsgroupname", "TEXT"},
        {"prdcode", "TEXT"},
        {"exeoptcode", "TEXT"},
        {"soldprdcode", "TEXT"},
        {"soldoptcode", "TEXT"},
        {"dispchannel", "TEXT"},
        {"keyword", "TEXT"},
        {"trimkeyword", "TEXT"},
        {"impressioncnt", "INTEGER"},
        {"clickcnt", "INTEGER"},
        {"adscost", "INTEGER"},
        {"adsorderq", "INTEGER"},
        {"adsorderamount", "INTEGER"},
        {"adsorderq14", "INTEGER"},
        {"adsorderamount14", "INTEGER"},
        {"campaignstart", "INTEGER"}},
       {"adsdate", "groupcode", "exeoptcode", "soldoptcode", "dispchannel", "keyword"}},
      {"campaign",
       {{"account", "TEXT"},
        {"campaigncode", "TEXT"},
        {"campaignname", "TEXT"},
        {"startdate", "TEXT"},
        {"isactive", "INTEGER"},
        {"campaigntype", "TEXT"},
        {"vendortype", "TEXT"},
        {"targettype", "TEXT"},
        {"roastarget", "INTEGER"},
        {"budget", "INTEGER"},
        {"updatedate", "TEXT"},
        {"last_check", "TEXT"},
        {"is_deleted", "INTEGER"}},
       {"campaigncode"}},
      {"adsgroup",
       {{"account", "TEXT"},
        {"campaigncode", "TEXT"},
        {"groupcode", "TEXT"},
        {"groupname", "TEXT"},
        {"isai", "INTEGER"},
        {"bidtype", "TEXT"},
        {"roastarget", "INTEGER"},
        {"pricingtype", "TEXT"},
        {"pricing", "INTEGER"},
        {"keywordtargeting", "TEXT"},
        {"smarttargetingpricingtype", "TEXT"},
        {"smarttargetingpricing", "INTEGER"},
        {"adsselectiontype", "TEXT"},
        {"startdate", "TEXT"},
        {"updatedate", "TEXT"},
        {"lastcheck", "TEXT"},
        {"version", "INTEGER"},
        {"isactive", "INTEGER"},
        {"is_deleted", "INTEGER"}},
       {"groupcode"}},
      {"keyword",
       {{"account", "TEXT"},
        {"keyword", "TEXT"},
        {"campaigncode", "TEXT"},
        {"groupcode", "TEXT"},
        {"type", "TEXT"},
        {"pricing", "INTEGER"}},
       {"groupcode", "keyword"}},
      {"groupprdlist",
       {{"account", "TEXT"},
        {"campaigncode", "TEXT"},
        {"groupcode", "TEXT"},
        {"prdcode", "TEXT"},
        {"optcode", "TEXT"}},
       {"groupcode", "optcode"}},
      {"changegroupset",
       {{"account", "TEXT"},
        {"campaigncode", "TEXT"},
        {"groupcode", "TEXT"},
        {"settype", "TEXT"},
        {"applied", "TEXT"},
        {"keyword", "TEXT"},
        {"prev", "TEXT"},
        {"toward", "TEXT"}},
       {"campaigncode", "groupcode", "settype", "keyword"}},
      {"today_orders",
       {{"account", "TEXT"},
        {"deltype", "TEXT"},
        {"prdcode", "TEXT"},
        {"prdname", "TEXT"},
        {"optcode", "TEXT"},
        {"optname", "TEXT"},
        {"total_orderq", "INTEGER"},
        {"cancel_orderq", "INTEGER"},
        {"orderq", "INTEGER"},
        {"orderamount", "INTEGER"},
        {"margin", "INTEGER"},
        {"timestamp", "TEXT"}},
       {"optcode"}},
      {"today_adscosts",
       {{"account", "TEXT"},
        {"campaigncode", "TEXT"},
        {"campaignname", "TEXT"},
        {"budget", "INTEGER"},
        {"spentbudget", "INTEGER"},
        {"timestamp", "TEXT"}},
       {"campaigncode"}},
      {"pluser",
       {{"email", "TEXT"},
        {"password", "TEXT"},
        {"temp1", "TEXT"},
        {"temp2", "TEXT"},
        {"temp3", "TEXT"},
        {"temp4", "TEXT"}},
       {"email"}},
      {"file_name", {{"fname", "TEXT"}}, {}},
      {"setting",
       {{"setting_name", "TEXT"},
        {"set_value", "TEXT"},
        {"reserve_1", "TEXT"},
        {"reserve_2", "TEXT"}},
       {"setting_name"}},
      {"use_selenium", {{"process", "TEXT"}, {"last_time", "TEXT"}}, {"process"}},
      {"attention_value", {{"report", "TEXT"}, {"value", "int"}}, {"report"}},
      {"partner",
       {{"p_code", "TEXT"},
        {"p_join_date", "TEXT"},
        {"p_user_cnt", "INTEGER"},
        {"p_member_cnt", "INTEGER"},
        {"p_end_user_cnt", "INTEGER"},
        {"p_visitor", "INTEGER"},
        {"point_withdraw", "INTEGER"},
        {"point_in_process", "INTEGER"},
        {"point_able", "INTEGER"},
        {"point_fail", "INTEGER"},
        {"point_expect", "INTEGER"},
        {"updated_at", "TEXT"},
        {"last_withdraw", "TEXT"}},
       {"p_code"}},
      {"temp_valid_prd", {{"account", "TEXT"}, {"prdcode", "TEXT"}}, {"prdcode"}},
      {"rel_keyword",
       {{"keyword", "TEXT"},
        {"parent_keyword", "TEXT"},
        {"rel_type", "TEXT"},
        {"monthlyPcQcCnt", "INTEGER"},
        {"monthlyMobileQcCnt", "INTEGER"},
        {"monthlyAvePcClkCnt", "REAL"},
        {"monthlyAveMobileClkCnt", "REAL"},
        {"monthlyAvePcCtr", "REAL"},
        {"monthlyAveMobileCtr", "REAL"},
        {"plAvgDepth", "INTEGER"},
        {"compIdx", "INTEGER"},
        {"last_rel_check", "TEXT"},
        {"last_naver_check", "TEXT"}},
       {"keyword", "parent_keyword", "rel_type"}},
      {"naver_daily_search",
       {{"keyword", "TEXT"}, {"last_check", "TEXT"}, {"period", "TEXT"}, {"search_cnt", "INTEGER"}},
       {"period", "keyword"}},
      {"notice",
       {{"notice_number", "TEXT"},
        {"is_important", "TEXT"},
        {"start_date", "TEXT"},
        {"end_date", "TEXT"},
        {"title", "TEXT"},
        {"content", "TEXT"},
        {"never_see_again", "INTEGER"}},
       {"notice_number"}},
      {"requested_report_name",
       {{"log_date", "TEXT"},
        {"report_type", "TEXT"},
        {"report_term", "TEXT"},
        {"report_name", "TEXT"},
        {"account", "TEXT"},
        {"log_time", "TEXT"}},
       {}},
      // Which part of each day's figures is billed and which still an estimate (importers/
      // settled.h): per day and option, and per account and day for the dashboard.
      {"total_estimate",
       {{"account", "TEXT"},
        {"orderdate", "TEXT"},
        {"optcode", "TEXT"},
        {"prdcode", "TEXT"},
        {"jetcost_est", "INTEGER"},
        {"jetcost_billed", "INTEGER"},
        {"sellfee_est", "INTEGER"}},
       {"orderdate", "optcode"}},
      {"total_estimate_day",
       {{"account", "TEXT"},
        {"orderdate", "TEXT"},
        {"margin", "INTEGER"},
        {"charges", "INTEGER"},
        {"adsorderamount", "INTEGER"},
        {"jetcost_est", "INTEGER"},
        {"jetcost_billed", "INTEGER"},
        {"sellfee_est", "INTEGER"}},
       {"account", "orderdate"}},
      // When each pending row of changegroupset was first queued (the queue's own table keeps
      // its shape for older stores): written with the row, dropped when the row leaves.
      {"changequeued",
       {{"campaigncode", "TEXT"},
        {"groupcode", "TEXT"},
        {"settype", "TEXT"},
        {"keyword", "TEXT"},
        {"queuedat", "TEXT"}},
       {"campaigncode", "groupcode", "settype", "keyword"}},
      // Every change the applier made or tried in the advertising portal, kept for good: the
      // names are copied in so that a group gone from the portal still reads.
      {"adchangehistory",
       {{"id", "INTEGER"},
        {"account", "TEXT"},
        {"campaigncode", "TEXT"},
        {"campaignname", "TEXT"},
        {"groupcode", "TEXT"},
        {"groupname", "TEXT"},
        {"settype", "TEXT"},
        {"keyword", "TEXT"},
        {"shown", "TEXT"},
        {"shownbid", "INTEGER"},
        {"prev", "TEXT"},
        {"toward", "TEXT"},
        {"queuedat", "TEXT"},
        {"appliedat", "TEXT"},
        {"runid", "TEXT"},
        {"outcome", "TEXT"},
        {"reason", "TEXT"}},
       {"id"}},
      // The figures of a change's days before and after (adchangehistory's id, days compared),
      // kept once every one of those days is past the attribution window and can no longer
      // change; a reset of ad report days drops them.
      {"adchangeeffect",
       {{"id", "INTEGER"}, {"days", "INTEGER"}, {"before", "TEXT"}, {"after", "TEXT"}},
       {"id", "days"}},
  };
  return tables;
}

const std::vector<Table>& seldb_tables() {
  // Shared with the ranking explorer program, which writes the rankings.
  static const std::vector<Table> tables = {
      {"rankings",
       {{"date", "TEXT", true},
        {"keyword", "TEXT", true},
        {"page", "INTEGER", true},
        {"deltype", "TEXT", true},
        {"rank", "INTEGER", true},
        {"prdcode", "TEXT", true},
        {"optcode", "TEXT", true},
        {"dispcode", "TEXT", true},
        {"dispname", "TEXT", true},
        {"price", "INTEGER", true},
        {"thumb", "TEXT", true},
        {"link", "TEXT", true},
        {"rating", "INTEGER", true},
        {"rating_cnt", "INTEGER", true},
        {"mine", "TEXT", true}},
       {"date", "keyword", "rank"}},
      {"search_keyword",
       {{"date", "TEXT"},
        {"keyword", "TEXT"},
        {"last_check", "TEXT"},
        {"latest_page", "INTEGER"},
        {"last_page", "INTEGER"}},
       {"keyword"}},
      {"endtime", {{"title", "TEXT"}, {"endtime", "TEXT"}}, {"title"}},
  };
  return tables;
}

const std::vector<Migration>& db_migrations() {
  // Columns that older releases did not have, in the order they were introduced.
  static const std::vector<Migration> migrations = {
      {"today_orders", {"total_orderq", "INTEGER"}},
      {"today_orders", {"cancel_orderq", "INTEGER"}},
      {"partner", {"p_visitor", "INTEGER"}},
      {"total", {"pageview", "INTEGER"}},
      {"total", {"visitor", "INTEGER"}},
      {"total", {"cart", "INTEGER"}},
      {"total", {"storagefee", "INTEGER"}},
      {"total", {"compensation", "INTEGER"}},
      {"total", {"loss", "INTEGER"}},
      {"total", {"loss_prdcost", "INTEGER"}},
      {"optlist", {"thumb", "TEXT"}},
      {"adsreport", {"soldprdcode", "TEXT"}},
      {"requested_report_name", {"account", "TEXT"}},
      {"jet_order", {"jetcost_est", "INTEGER"}},
  };
  return migrations;
}

const std::vector<Index>& db_indexes() {
  // The reports read totals, ad rows and orders of one account over a date range, the product
  // pages read totals and ad rows of one product over a date range, the group report reads one ad
  // group's rows, and the collection log is asked for the last entry of an action and account. The
  // lookups read options by product and account.
  static const std::vector<Index> indexes = {
      {"idx_total_account_date", "total", {"account", "orderdate"}},
      {"idx_total_prdcode_date", "total", {"prdcode", "orderdate"}},
      {"idx_adsreport_account_date", "adsreport", {"account", "adsdate"}},
      {"idx_adsreport_prdcode_date", "adsreport", {"prdcode", "adsdate"}},
      {"idx_adsreport_group_date", "adsreport", {"groupcode", "adsdate"}},
      {"idx_order_account_date", "order", {"account", "orderdate"}},
      {"idx_jet_order_account_date", "jet_order", {"account", "orderdate"}},
      {"idx_log_action_account_date", "log", {"actionname", "account", "logdate"}},
      {"idx_optlist_account", "optlist", {"account"}},
      {"idx_optlist_prdcode", "optlist", {"prdcode"}},
      {"idx_discount_account_date", "discount", {"account", "valdate"}},
      {"idx_groupprdlist_account", "groupprdlist", {"account"}},
      // The change history is read per account over a date range and per group and keyword (the
      // changes that overlap one another's effect).
      {"idx_adchangehistory_account", "adchangehistory", {"account", "appliedat"}},
      {"idx_adchangehistory_target", "adchangehistory", {"groupcode", "keyword", "appliedat"}},

      // The dashboard, its daily charts and the watch-list counts sum the last weeks of total
      // over every product on each view (a hundred thousand rows on a big store). This index
      // holds every column those sums read, in day and product order, so they never visit the
      // table's rows; it costs about a third more file size.
      {"idx_total_date_figures",
       "total",
       {"orderdate", "prdcode", "account", "optcode", "orderq", "orderamount", "shipamount",
        "margin", "adscost", "adsorderamount"}},

      // The daily totals recompute groups an account's order rows of the last two weeks by day
      // and option. Those rows lie scattered over the tables (stored in key order, not by day); an
      // index that holds every column the grouping reads, in day and option order, spares a
      // table lookup per row and the sort of the grouping.
      {"idx_order_window",
       "order",
       {"account", "orderdate", "optcode", "ordernum", "status", "prdcode", "orderq", "orderamount",
        "shipamount", "shipcostfactor"}},
      {"idx_jet_order_window",
       "jet_order",
       {"account", "orderdate", "optcode", "status", "prdcode", "orderq", "orderamount", "sellfee",
        "jetcost"}},
  };
  return indexes;
}

const std::vector<Index>& seldb_indexes() {
  // The ranking pages read one keyword: its latest date and its top ten, and the seller's few rows
  // among the keyword's (their options, their best rank per date). A year of daily rankings holds
  // tens of thousands of rows per keyword, and the table's key leads with the date. The second
  // index holds every column those reads of the seller's rows need.
  static const std::vector<Index> indexes = {
      {"idx_rankings_keyword_date", "rankings", {"keyword", "date"}},
      {"idx_rankings_keyword_mine", "rankings", {"keyword", "mine", "optcode", "date", "rank"}},
  };
  return indexes;
}

namespace {

// The money columns of total that the month rollup sums.
const std::vector<std::string>& rollup_sums() {
  static const std::vector<std::string> columns = {
      "orderamount", "shipamount",    "margin",     "adscost",   "adsorderamount",
      "sellfee",     "jetcost",       "storagefee", "returnfee", "compensation",
      "adsorderq",   "impressioncnt", "clickcnt"};
  return columns;
}

// The rollup key of a row of total (ROW is NEW or OLD). NULLs become empty texts: a NULL would
// never meet its own key in the rollup's primary key.
std::string key_values(const std::string& row) {
  return "COALESCE(" + row + ".account, ''), substr(COALESCE(" + row + ".orderdate, ''), 1, 7), " +
         "COALESCE(" + row + ".prdcode, '')";
}

std::string key_match(const std::string& row) {
  return "account = COALESCE(" + row + ".account, '') AND month = substr(COALESCE(" + row +
         ".orderdate, ''), 1, 7) AND prdcode = COALESCE(" + row + ".prdcode, '')";
}

std::string add_row(const std::string& row) {
  std::string names = "account, month, prdcode, rows", values = key_values(row) + ", 1",
              update = "rows = rows + 1";
  for (const auto& c : rollup_sums()) {
    names += ", " + c;
    values += ", COALESCE(" + row + "." + c + ", 0)";
    update += ", " + c + " = " + c + " + excluded." + c;
  }
  return "INSERT INTO total_month (" + names + ") VALUES (" + values +
         ") ON CONFLICT (account, month, prdcode) DO UPDATE SET " + update + ";";
}

std::string remove_row(const std::string& row) {
  std::string update = "rows = rows - 1";
  for (const auto& c : rollup_sums())
    update += ", " + c + " = " + c + " - COALESCE(" + row + "." + c + ", 0)";
  return "UPDATE total_month SET " + update + " WHERE " + key_match(row) +
         "; DELETE FROM total_month WHERE " + key_match(row) + " AND rows <= 0;";
}

Rollup total_month() {
  Table table{"total_month",
              {{"account", "TEXT"}, {"month", "TEXT"}, {"prdcode", "TEXT"}, {"rows", "INTEGER"}},
              {"account", "month", "prdcode"}};
  std::string same_key =
      "COALESCE(OLD.account, '') = COALESCE(NEW.account, '') AND "
      "substr(COALESCE(OLD.orderdate, ''), 1, 7) = "
      "substr(COALESCE(NEW.orderdate, ''), 1, 7) AND "
      "COALESCE(OLD.prdcode, '') = COALESCE(NEW.prdcode, '')";
  std::string changed, delta, sums, of = "account, orderdate, prdcode";
  for (const auto& c : rollup_sums()) {
    table.columns.push_back({c, ""});  // no affinity: whole numbers stay whole
    changed += std::string(changed.empty() ? "" : " OR ") + "OLD." + c + " IS NOT NEW." + c;
    delta += std::string(delta.empty() ? "" : ", ") + c + " = " + c + " + COALESCE(NEW." + c +
             ", 0) - COALESCE(OLD." + c + ", 0)";
    sums += ", COALESCE(SUM(" + c + "), 0)";
    of += ", " + c;
  }
  // A batch (store::TotalBatch) logs what each change of a source row does to the rollup: an
  // inserted row adds its figures, a deleted one takes its figures back, an update does both.
  // At commit the log, summed per rollup key, is added to the rollup; a batch that changes
  // nothing costs nothing.
  std::string log = "CREATE TEMP TABLE total_month_log (account, month, prdcode, rows";
  std::string added = key_values("NEW") + ", 1", taken = key_values("OLD") + ", -1";
  std::string names = "account, month, prdcode, rows";
  std::string summed = "account, month, prdcode, SUM(rows) AS rows";
  std::string nonzero = "rows <> 0", add = "rows = rows + excluded.rows";
  for (const auto& c : rollup_sums()) {
    log += ", " + c;
    added += ", COALESCE(NEW." + c + ", 0)";
    taken += ", -COALESCE(OLD." + c + ", 0)";
    names += ", " + c;
    summed += ", SUM(" + c + ") AS " + c;
    nonzero += " OR " + c + " <> 0";
    add += ", " + c + " = " + c + " + excluded." + c;
  }
  log += ")";
  const std::string record = "INSERT INTO total_month_log VALUES ";
  return {
      table,
      {
          {"total_month_insert", "CREATE TRIGGER total_month_insert AFTER INSERT ON total BEGIN " +
                                     add_row("NEW") + " END"},
          {"total_month_delete", "CREATE TRIGGER total_month_delete AFTER DELETE ON total BEGIN " +
                                     remove_row("OLD") + " END"},
          // Most updates change figures of a row in place: one update of its rollup row.
          {"total_month_update", "CREATE TRIGGER total_month_update AFTER UPDATE OF " + of +
                                     " ON total WHEN " + same_key + " AND (" + changed +
                                     ") BEGIN UPDATE total_month SET " + delta + " WHERE " +
                                     key_match("NEW") + "; END"},
          {"total_month_move",
           "CREATE TRIGGER total_month_move AFTER UPDATE OF account, orderdate, prdcode ON total "
           "WHEN NOT (" +
               same_key + ") BEGIN " + remove_row("OLD") + " " + add_row("NEW") + " END"},
      },
      "INSERT INTO total_month SELECT COALESCE(account, ''), substr(COALESCE(orderdate, ''), 1, "
      "7), COALESCE(prdcode, ''), COUNT(*)" +
          sums + " FROM total GROUP BY 1, 2, 3",
      "total_month_log",
      {log,
       "CREATE TEMP TRIGGER total_month_batch_insert AFTER INSERT ON main.total BEGIN " + record +
           "(" + added + "); END",
       "CREATE TEMP TRIGGER total_month_batch_update AFTER UPDATE OF " + of +
           " ON main.total WHEN NOT (" + same_key + ") OR " + changed + " BEGIN " + record + "(" +
           taken + "), (" + added + "); END",
       "CREATE TEMP TRIGGER total_month_batch_delete AFTER DELETE ON main.total BEGIN " + record +
           "(" + taken + "); END"},
      {"total_month_batch_insert", "total_month_batch_update", "total_month_batch_delete"},
      // Keys whose sums did not change are left alone.
      "INSERT INTO total_month (" + names + ") SELECT * FROM (SELECT " + summed +
          " FROM temp.total_month_log GROUP BY 1, 2, 3) WHERE " + nonzero +
          " ON CONFLICT (account, month, prdcode) DO UPDATE SET " + add};
}

}  // namespace

const std::vector<Rollup>& db_rollups() {
  static const std::vector<Rollup> rollups = {total_month()};
  return rollups;
}

const Table* find_table(std::string_view name) {
  for (const auto& t : db_tables()) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

bool is_column(std::string_view table, std::string_view column) {
  const Table* t = find_table(table);
  return t && t->has_column(column);
}

}  // namespace plumaro::store
