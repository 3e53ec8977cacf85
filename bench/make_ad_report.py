#!/usr/bin/env python3
"""Writes a workbook shaped like the advertising portal's daily keyword report: one sheet, the 18
Korean report headers, and ROWS rows of believable figures (seeded, so every run writes the same
file). Usage: make_ad_report.py OUT.xlsx [ROWS] [write_only|normal]

openpyxl's write-only mode stores every text as an inline string, its normal mode puts them in
the shared-strings table; the portal's own files use the table."""
import random
import sys

import openpyxl

HEADERS = ["날짜", "과금방식", "판매방식", "광고유형", "캠페인 ID", "캠페인명", "광고그룹",
           "광고집행 옵션ID", "광고전환매출발생 옵션ID", "광고 노출 지면", "키워드", "노출수", "클릭수",
           "광고비", "총 판매수량(1일)", "총 전환매출액(1일)", "총 판매수량(14일)", "총 전환매출액(14일)"]

WORDS = ["여름", "원피스", "린넨", "셔츠", "남자", "여성", "반팔", "티셔츠", "슬랙스", "와이드", "청바지",
         "가디건", "니트", "운동화", "샌들", "가방", "백팩", "모자", "양말", "속옷", "잠옷", "수영복"]


def main():
    out = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    write_only = (sys.argv[3] if len(sys.argv) > 3 else "write_only") == "write_only"
    rnd = random.Random(20250605)
    wb = openpyxl.Workbook(write_only=write_only)
    if write_only:
        ws = wb.create_sheet("Sheet1")
    else:
        ws = wb.active
        ws.title = "Sheet1"
    ws.append(HEADERS)
    campaigns = [(str(3000000000 + i), f"캠페인 {i:03d} 매출최적화") for i in range(40)]
    options = [9000000000 + rnd.randrange(10**8) for _ in range(3000)]
    for i in range(rows):
        day = 20250601 + (i * 14 // rows)
        camp_id, camp_name = campaigns[i % len(campaigns)]
        exe = rnd.choice(options)
        sold = exe if rnd.random() < 0.8 else rnd.choice(options)
        keyword = " ".join(rnd.sample(WORDS, rnd.randint(1, 3))) if rnd.random() < 0.9 else ""
        impressions = rnd.randint(0, 5000)
        clicks = rnd.randint(0, max(1, impressions // 50))
        cost = clicks * rnd.randint(100, 900)
        orders1 = rnd.randint(0, 3) if clicks else 0
        orders14 = orders1 + rnd.randint(0, 2)
        price = rnd.randint(90, 900) * 100
        ws.append([str(day), "CPC", "3P", "상품광고", camp_id, camp_name,
                   f"그룹 {i % 300:03d}", exe, sold,
                   "검색 영역" if rnd.random() < 0.7 else "비검색 영역", keyword,
                   impressions, clicks, cost, orders1, orders1 * price, orders14, orders14 * price])
    wb.save(out)


if __name__ == "__main__":
    main()
