#!/usr/bin/env bash
# Draws the pictures and the example PDF of the tour starter vault into tour/첨부. Run by hand
# after changing a drawing; the results are committed (they may later give way to screenshots of
# the real window). Needs ImageMagick (scripts/setup) and the Noto Sans CJK fonts.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/tour/첨부"
mkdir -p "$out"

font="Noto-Sans-CJK-KR"
bold="Noto-Sans-CJK-KR-Bold"
canvas="#fbfaf7"
paper="#ffffff"
border="#dedad2"
text="#2b2a27"
muted="#85817a"
accent="#3b6fd8"
chosen="#e3eafb"
code="#f0eee9"

# Arguments for convert that draw one box with its text centred in it:
# box X Y W H TEXT [FILL [INK [SIZE [FONT [LINE]]]]]
args=()
box() {
  local x=$1 y=$2 w=$3 h=$4 label=$5
  local fill=${6:-$paper} ink=${7:-$text} size=${8:-15} face=${9:-$font} line=${10:-$border}
  args+=(-fill "$fill" -stroke "$line" -strokewidth 1
         -draw "roundrectangle $x,$y $((x + w)),$((y + h)) 7,7" -stroke none)
  if [ -n "$label" ]; then
    args+=(\( -size "${w}x${h}" -background none -fill "$ink" -font "$face" -pointsize "$size"
              -gravity center "label:$label" \) -gravity northwest -geometry "+$x+$y" -composite)
  fi
}
# words X Y TEXT [INK [SIZE [FONT]]]: text whose top left corner is at X,Y.
words() {
  args+=(\( -background none -fill "${4:-$text}" -font "${6:-$font}" -pointsize "${5:-15}" "label:$3" \)
         -gravity northwest -geometry "+$1+$2" -composite)
}
# png FILE W H: the drawing so far on a canvas of that size, without time stamps.
png() {
  convert -respect-parentheses -size "$2x$3" "xc:$canvas" "${args[@]}" -depth 8 -strip \
    -define png:exclude-chunks=date,time "$1"
  args=()
}

# --- the buttons above the text: the path row and the tool row ---
args+=(-fill "$border" -draw "rectangle 0,56 1480,56" -draw "rectangle 0,147 1480,147")
words 24 16 "3. Resources  /  orvane 둘러보기  /" "$muted" 17
words 298 15 "2. 단추 눌러 보기  ▾" "$text" 17 "$bold"
y=78
x=20
box $x $y 44 44 "←" "$paper" "$text" 20; x=$((x + 50))
box $x $y 44 44 "→" "$paper" "$muted" 20; x=$((x + 60))
args+=(-fill "$code" -stroke none -draw "roundrectangle $x,$((y - 2)) $((x + 212)),$((y + 46)) 9,9")
box $((x + 4)) $y 66 44 "읽기" "$code" "$muted" 15 "$font" "$code"
box $((x + 73)) $y 66 44 "편집" "$chosen" "$text" 15 "$bold" "$chosen"
box $((x + 142)) $y 66 44 "원문" "$code" "$muted" 15 "$font" "$code"
x=$((x + 250))
for item in "링크 3:86" "목차:70" "첨부:70" "첨삭:70"; do
  w=${item##*:}
  box $x $y "$w" 44 "${item%:*}"
  x=$((x + w + 8))
done
args+=(-fill "$border" -draw "rectangle $((x + 4)),$((y + 12)) $((x + 4)),$((y + 32))"); x=$((x + 18))
box $x $y 44 44 "★" "$paper" "$accent" 20; x=$((x + 60))
for item in "이전 판:92" "인쇄:70"; do
  w=${item##*:}
  box $x $y "$w" 44 "${item%:*}"
  x=$((x + w + 8))
done
args+=(-fill "$border" -draw "rectangle $((x + 4)),$((y + 12)) $((x + 4)),$((y + 32))"); x=$((x + 18))
for item in "참조 창:92" "집중 모드:104" "보기 설정:104"; do
  w=${item##*:}
  box $x $y "$w" 44 "${item%:*}"
  x=$((x + w + 8))
done
png "$out/글 위 단추.png" 1480 148

# --- the buttons above the list: the vault, the tool buttons and the space tabs ---
words 18 12 "둘러보기 서재" "$text" 17 "$bold"
x=16
for item in "찾기:58" "새 노트:72" "새 폴더:72" "찾아가기:76" "접기:58" "설정:58" "정렬:72"; do
  w=${item##*:}
  box $x 48 "$w" 38 "${item%:*}" "$paper" "$text" 13
  x=$((x + w + 6))
done
args+=(-fill "$border" -draw "rectangle 0,146 530,146")
x=12
for tab in 전체 수첩 자료 생각; do
  if [ "$tab" = 전체 ]; then
    box $x 104 120 42 "$tab" "$paper" "$text" 15 "$bold"
    args+=(-fill "$accent" -draw "rectangle $((x + 2)),105 $((x + 118)),106")
  else
    box $x 104 120 42 "$tab" "$canvas" "$muted" 15 "$font" "$canvas"
  fi
  x=$((x + 128))
done
png "$out/목록 위 단추.png" 530 148

# --- how a memo grows into a note ---
words 40 22 "메모가 자라는 길" "$text" 24 "$bold"
x=40
steps=("수첩|떠오른 것을 한 줄로" "00. Inbox|내 말로 다시 쓰기" "0. Slip Box|생각 하나, 링크로 잇기" "1. Projects|새 글의 씨앗이 되기")
for i in "${!steps[@]}"; do
  step=${steps[$i]}
  fill=$paper
  [ "$i" -eq 2 ] && fill=$chosen
  box $x 86 290 150 "" "$fill"
  words $((x + 24)) 108 "${step%%|*}" "$text" 22 "$bold"
  words $((x + 24)) 160 "${step#*|}" "$muted" 17
  if [ "$i" -lt 3 ]; then
    ax=$((x + 300))
    args+=(-fill "$accent" -stroke "$accent" -strokewidth 4 -draw "line $ax,161 $((ax + 56)),161"
           -stroke none -draw "polygon $((ax + 56)),151 $((ax + 72)),161 $((ax + 56)),171")
  fi
  x=$((x + 370))
done
words 40 262 "하루 안에 다시 읽고, 주말에 옮겨 잇습니다. 자료는 3. Resources에 따로 둡니다." "$muted" 17
png "$out/메모가 자라는 길.png" 1520 312

# --- a one-page example document (A4 at 100 dots per inch) ---
body="이 PDF는 둘러보기 서재의 첨부 예시입니다. 노트에 링크해 둔 파일은 오른쪽 패널의 첨부 탭에 모이고, 누르면 기본 프로그램으로 열립니다.

그림이 아닌 파일도 그림처럼 노트에 붙여 넣거나 끌어다 놓으면 첨부 폴더에 저장됩니다. 같은 이름이 있으면 번호를 붙여 따로 저장하므로, 먼저 있던 파일을 덮어쓰지 않습니다.

첨부 파일의 이름을 바꾸거나 다른 폴더로 옮기면, 그 파일을 가리키던 노트의 링크도 함께 고쳐집니다.

이 파일이 필요 없으면 첨부 패널에서 휴지통으로 보내세요."
page=$(mktemp --suffix=.jpg)
pdf=$(mktemp)
trap 'rm -f "$page" "$pdf"' EXIT
convert -respect-parentheses -size 827x1169 xc:white \
  \( -background none -fill "$text" -font "$bold" -pointsize 34 "label:예시 문서" \) \
  -gravity northwest -geometry +90+110 -composite \
  -fill "$accent" -draw "rectangle 90,175 737,177" \
  \( -size 647x -background none -fill "$text" -font "$font" -pointsize 17 -interline-spacing 12 \
     "caption:$body" \) -gravity northwest -geometry +90+215 -composite \
  -gravity south -fill "$muted" -font "$font" -pointsize 13 -annotate +0+60 "orvane 둘러보기 · 1 / 1" \
  -colorspace Gray -strip -quality 60 "$page"

# ImageMagick may not write PDF here (Debian's security policy), so the page goes into a small
# PDF of our own: one A4 page showing the JPEG as an image.
offsets=()
put() { offsets+=("$(stat -c %s "$pdf")"); printf '%s' "$1" >>"$pdf"; }
printf '%%PDF-1.4\n%%\xe2\xe3\xcf\xd3\n' >"$pdf"
put $'1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n'
put $'2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n'
put $'3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89]\n   /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>\nendobj\n'
put "4 0 obj
<< /Type /XObject /Subtype /Image /Width 827 /Height 1169 /ColorSpace /DeviceGray
   /BitsPerComponent 8 /Filter /DCTDecode /Length $(stat -c %s "$page") >>
stream
"
cat "$page" >>"$pdf"
printf '\nendstream\nendobj\n' >>"$pdf"
draw='q 595.28 0 0 841.89 0 0 cm /Im0 Do Q'
put "5 0 obj
<< /Length ${#draw} >>
stream
$draw
endstream
endobj
"
xref=$(stat -c %s "$pdf")
{
  printf 'xref\n0 6\n0000000000 65535 f \n'
  for at in "${offsets[@]}"; do printf '%010d 00000 n \n' "$at"; done
  printf 'trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' "$xref"
} >>"$pdf"
cp "$pdf" "$out/예시 문서.pdf"
