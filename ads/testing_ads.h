// A small advertising store for the tests of the ads folder: two accounts, campaigns on and off,
// automatic and manual groups, keywords of both classes, and ad rows of three placements over the
// last days of a year and the first of the next (the clock is pinned to 2024-01-03).
#pragma once

#include "store/testing_store.h"

namespace plumaro::ads::testing {

// Seeds a test store with a fixed set of rows whose dates are literals, and names the moment those
// dates are meant to be read from. A test fills the store and pins its clock to this value, so
// that "3 days ago to 1 day ago" means 2023-12-31 to 2024-01-02. The two must move together:
// shifting the clock alone slides every period off the rows. Rows dated 2023-12-30 sit one day
// before that window, to show that its start is respected.
inline constexpr const char* kNow = "2024-01-03 09:00:00";

// Inserts only and clears nothing, so it expects the tables to exist already. The ad figures live
// in two tables that deliberately need not agree: group and keyword results come from adsreport,
// summary and product results from total, so a change to one leaves the other's expectations
// alone. For acc1 over the three days, total gives an ad cost of 10000 + 5000 + 0 + 700 = 15700;
// the 700 belongs to the placeholder product 99999999, which counts in the summary but gets no
// product row.
inline void fill_ad_store(const store::testing::TestStore& s) {
  // Nearly every ad row serves one case, so check the expected figures before altering any. In g1,
  // 텀블러 costs 2200 for 4 clicks and 300 for 2: 2500 / 6 gives 416 per click, with daily extremes
  // of 550 and 150. 무드등 has revenue only in the 14-day columns, 등산양말 has clicks without
  // impressions, 무클릭 has cost without clicks, and 캠핑의자 is blacklisted in its own group. Group g5
  // names campaign c9, which is absent from campaign, and g2 leaves its prices NULL to exercise
  // the fallback to 0.
  s.exec(R"SQL(
INSERT INTO prdlist (account, prdcode, prdname, sellfee, thumb) VALUES
  ('acc1', 'p1', '상품1', 10, 'http://img/p1.jpg'), ('acc1', 'p2', '상품2', 10, 'http://img/p2.jpg');
INSERT INTO optlist (account, optcode, prdcode, optname, deltype, price, delprice, prdcost,
                     realshipcost, jetcost) VALUES
  ('acc1', 'o1', 'p1', '빨강', 'jet', 10000, 0, 3000, 0, 1000),
  ('acc1', 'o2', 'p1', '파랑', 'direct', 20000, 0, 8000, 2000, 0),
  ('acc1', 'o3', 'p2', '기본', 'jet', 5000, 0, 1000, 0, 500);
INSERT INTO campaign (account, campaigncode, campaignname, startdate, isactive, targettype, budget)
VALUES ('acc1', 'c1', '봄캠페인', '2023-01-01', 1, 'roas', 50000),
       ('acc1', 'c2', '꺼진캠페인', '2023-02-01', 0, 'cpc', 10000),
       ('acc2', 'c3', '다른계정', '2023-03-01', 1, 'targetSpend', 0),
       ('acc1', 'c4', '그룹없음', '2023-04-01', 1, 'roas', 0);
INSERT INTO adsgroup (account, campaigncode, groupcode, groupname, isai, bidtype, roastarget,
                      pricing, keywordtargeting, smarttargetingpricing, isactive) VALUES
  ('acc1', 'c1', 'g1', '자동그룹', 0, 'AUTO_BID', 300, 150, 'AUTOMATIC', 200, 1),
  ('acc1', 'c1', 'g2', '수동그룹', 0, 'MANUAL_BID', 0, NULL, 'MANUAL', NULL, 1),
  ('acc1', 'c2', 'g3', '꺼진캠페인그룹', 0, 'MANUAL_BID', 0, 100, 'MANUAL', 0, 1),
  ('acc2', 'c3', 'g4', '계정2그룹', 0, 'TARGET_SPEND', 0, 100, 'MANUAL', 0, 1),
  ('acc1', 'c9', 'g5', '미지캠페인', 0, 'AUTO_BID', 0, 100, 'MANUAL', 0, 1);
INSERT INTO keyword (account, keyword, campaigncode, groupcode, type, pricing) VALUES
  ('acc1', '캠핑의자', 'c1', 'g1', 'blacklist', 0),
  ('acc1', '텀블러', 'c1', 'g2', 'manual', 300),
  ('acc1', 'redshoes', 'c1', 'g2', 'manual', 500),
  ('acc1', '양말', 'c1', 'g2', 'blacklist', 0);
INSERT INTO groupprdlist (account, campaigncode, groupcode, prdcode, optcode) VALUES
  ('acc1', 'c1', 'g1', 'p1', 'o1'), ('acc1', 'c1', 'g1', 'p1', 'o2'),
  ('acc1', 'c1', 'g2', 'p1', 'o1'), ('acc1', 'c2', 'g3', 'p2', 'o3'),
  ('acc1', 'c1', 'g1', '99999999', 'o7');
INSERT INTO adsreport (account, adsdate, campaigncode, groupcode, prdcode, exeoptcode, soldoptcode,
  dispchannel, keyword, trimkeyword, impressioncnt, clickcnt, adscost, adsorderq, adsorderamount,
  adsorderq14, adsorderamount14) VALUES
  ('acc1', '2023-12-31', 'c1', 'g1', 'p1', 'o1', 'o1', '검색 영역', 'redshoes', 'redshoes', 100, 10, 1100, 1, 10000, 1, 10000),
  ('acc1', '2024-01-01', 'c1', 'g1', 'p1', 'o1', 'o2', '검색 영역', '텀블러', '텀블러', 50, 4, 2200, 0, 0, 0, 0),
  ('acc1', '2024-01-02', 'c1', 'g1', 'p1', 'o1', 'o1', '검색 영역', '텀블러', '텀블러', 30, 2, 300, 0, 0, 0, 0),
  ('acc1', '2024-01-02', 'c1', 'g1', 'p1', 'o2', 'o9', '비검색 영역', '', '0', 1000, 5, 500, 1, 7000, 0, 0),
  ('acc1', '2024-01-01', 'c1', 'g1', 'p1', 'o1', 'o1', '검색 영역', '무드등', '무드등', 20, 3, 1500, 0, 0, 1, 9000),
  ('acc1', '2024-01-02', 'c1', 'g1', 'p1', 'o1', 'o1', '리타겟팅 광고', '', '0', 10, 1, 100, 0, 0, 0, 0),
  ('acc1', '2024-01-01', 'c1', 'g1', 'p1', 'o1', 'o1', '검색 영역', '캠핑의자', '캠핑의자', 40, 2, 1000, 0, 0, 0, 0),
  ('acc1', '2024-01-02', 'c1', 'g1', 'p1', 'o1', 'o1', '검색 영역', '등산양말', '등산양말', 0, 2, 1200, 0, 0, 0, 0),
  ('acc1', '2024-01-02', 'c1', 'g2', 'p1', 'o1', 'o1', '검색 영역', '텀블러', '텀블러', 60, 3, 1100, 0, 0, 0, 0),
  ('acc1', '2024-01-02', 'c2', 'g3', 'p2', 'o3', 'o3', '검색 영역', '주방장갑', '주방장갑', 10, 5, 5000, 0, 0, 0, 0),
  ('acc2', '2024-01-01', 'c3', 'g4', 'p3', 'o4', 'o4', '검색 영역', 'acc2kw', 'acc2kw', 10, 3, 3000, 0, 0, 0, 0),
  ('acc1', '2024-01-02', 'c1', '99999999', 'p1', 'o1', 'o1', '검색 영역', '유령', '유령', 10, 5, 9999, 0, 0, 0, 0),
  ('acc1', '2023-12-30', 'c1', 'g1', 'p1', 'o1', 'o1', '검색 영역', 'redshoes', 'redshoes', 10, 1, 7777, 0, 0, 0, 0),
  ('acc1', '2024-01-02', 'c1', 'g1', 'p1', 'o1', 'o1', '검색 영역', '무클릭', '무클릭', 5, 0, 1000, 0, 0, 0, 0);
INSERT INTO total (account, orderdate, optcode, prdcode, deltype, orderamount, shipamount, margin,
  adscost, adsorderamount, adsorderq, impressioncnt, clickcnt) VALUES
  ('acc1', '2023-12-30', 'o1', 'p1', 'jet', 5000, 0, 1000, 1000, 0, 0, 10, 1),
  ('acc1', '2023-12-31', 'o1', 'p1', 'jet', 100000, 0, 20000, 10000, 30000, 3, 1000, 50),
  ('acc1', '2024-01-01', 'o3', 'p2', 'jet', 0, 0, -5000, 5000, 0, 0, 200, 10),
  ('acc1', '2024-01-02', 'o1', 'p1', 'jet', 50000, 3000, 10000, 0, 0, 0, 0, 0),
  ('acc1', '2024-01-02', 'o8', '99999999', 'jet', 1000, 0, 300, 700, 0, 0, 0, 0),
  ('acc2', '2024-01-01', 'o4', 'p3', 'jet', 40000, 0, 8000, 4000, 20000, 1, 400, 20);
)SQL");
}

}  // namespace plumaro::ads::testing
