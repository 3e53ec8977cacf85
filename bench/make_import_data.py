#!/usr/bin/env python3
"""Writes the workbooks of the import benchmark (seeded, so every run writes the same files).

  make_import_data.py ads OUT.xlsx [ROWS]     the advertising portal's daily keyword report: the
                                              18 Korean headers, ROWS rows (default 100,000) over
                                              14 days, 40 campaigns, 300 groups, 3,000 options
                                              (codes 90000000000 + i)
  make_import_data.py price OUT.xlsx [ROWS]   the price and inventory workbook: sheet "data",
                                              headers on row 3, ROWS options (default 20,000)
  make_import_data.py jet-sellfee OUT.xlsx [ROWS]   the jet sales fee settlement of 2025-06-01 to
                                              2025-06-14: sheet "정산", labels on row 2, ROWS
                                              sale rows (default 20,000) of the price workbook's
                                              options, a tenth of them cancellations"""
import random
import sys

import openpyxl

AD_HEADERS = ["날짜", "과금방식", "판매방식", "광고유형", "캠페인 ID", "캠페인명", "광고그룹",
              "광고집행 옵션ID", "광고전환매출발생 옵션ID", "광고 노출 지면", "키워드", "노출수", "클릭수",
              "광고비", "총 판매수량(1일)", "총 전환매출액(1일)", "총 판매수량(14일)", "총 전환매출액(14일)"]
WORDS = ["여름", "원피스", "린넨", "셔츠", "남자", "여성", "반팔", "티셔츠", "슬랙스", "와이드", "청바지",
         "가디건", "니트", "운동화", "샌들", "가방", "백팩", "모자", "양말", "속옷", "잠옷", "수영복"]


def ads(out, rows):
    rnd = random.Random(20250605)
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("Sheet1")
    ws.append(AD_HEADERS)
    for i in range(rows):
        day = 20250601 + (i * 14 // rows)
        camp = i % 40
        # the groups of campaign c are c, c + 40, c + 80, ... below 300; a few rows have none
        group = camp + 40 * rnd.randrange((300 - camp + 39) // 40) if rnd.random() < 0.95 else None
        exe = 90000000000 + rnd.randrange(3000)
        sold = exe if rnd.random() < 0.8 else 90000000000 + rnd.randrange(3000)
        keyword = " ".join(rnd.sample(WORDS, rnd.randint(1, 3))) if rnd.random() < 0.9 else ""
        impressions = rnd.randint(0, 5000)
        clicks = rnd.randint(0, max(1, impressions // 50))
        cost = clicks * rnd.randint(100, 900)
        orders1 = rnd.randint(0, 3) if clicks else 0
        orders14 = orders1 + rnd.randint(0, 2)
        price = rnd.randint(90, 900) * 100
        ws.append([str(day), "CPC", "3P", "상품광고", str(3000000000 + camp), f"캠페인 {camp:03d}",
                   f"그룹 {group:03d}" if group is not None else None, exe, sold,
                   "검색 영역" if rnd.random() < 0.7 else "비검색 영역", keyword,
                   impressions, clicks, cost, orders1, orders1 * price, orders14, orders14 * price])
    wb.save(out)


def price(out, rows):
    rnd = random.Random(20250620)
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("data")
    ws.append(["상품 가격/재고 일괄 수정"])
    ws.append(["* 수정할 항목만 입력하세요"])
    ws.append(["등록상품ID", "노출상품ID", "옵션ID", "업체상품코드", "바코드", "판매자상품코드", "노출상품명",
               "등록상품명", "옵션명", "판매가격", "할인가", "판매상태", "재고수량"])
    for i in range(rows):
        prd = 1000000 + i // 5
        ws.append([prd, 7000000000 + i // 5, 90000000000 + i, None,
                   f"880{i:010d}" if rnd.random() < 0.3 else None, f"S-{i}", f"상품 {prd} 옵션 {i % 5}",
                   f"상품 {prd}", f"옵션 {i % 5}", rnd.randint(50, 900) * 100, None,
                   "판매중" if rnd.random() < 0.9 else "판매중지", rnd.randint(0, 500)])
    wb.save(out)


FEE_LABELS = {"E": "매출인식일", "F": "주문ID", "G": "거래유형", "K": "등록상품ID", "L": "옵션ID",
              "P": "정상가", "Q": "수량", "R": "판매액(A)", "W": "판매자할인쿠폰(B)", "Y": "판매수수료율(%)",
              "AA": "판매수수료", "AB": "판매수수료 VAT"}
FEE_COLUMNS = ["A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R",
               "S", "T", "U", "V", "W", "X", "Y", "Z", "AA", "AB"]


def jet_sellfee(out, rows):
    rnd = random.Random(20250615)
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("정산")
    ws.append(["판매수수료 리포트"])
    ws.append([FEE_LABELS.get(c) for c in FEE_COLUMNS])
    for i in range(rows):
        opt = rnd.randrange(1500)
        price = rnd.randint(50, 900) * 100
        qty = rnd.randint(1, 3) * (-1 if i % 10 == 9 else 1)
        amount = price * qty
        fee = amount * 108 // 1000
        cells = {"E": f"2025-06-{1 + i * 14 // rows:02d}", "F": str(100000 + i // 2),
                 "G": "주문 정산취소" if qty < 0 else "주문 정산", "K": str(1000000 + opt // 5),
                 "L": str(90000000000 + opt), "P": f"{price:,}", "Q": qty, "R": amount, "W": 0,
                 "Y": 10.8, "AA": fee, "AB": fee // 10}
        ws.append([cells.get(c) for c in FEE_COLUMNS])
    wb.save(out)


if __name__ == "__main__":
    kind, out = sys.argv[1], sys.argv[2]
    n = int(sys.argv[3]) if len(sys.argv) > 3 else (100000 if kind == "ads" else 20000)
    {"ads": ads, "price": price, "jet-sellfee": jet_sellfee}[kind](out, n)
