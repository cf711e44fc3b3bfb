# Small-signal response with each equalisation control at its extremes, at 15 ips.
load scripts . "/style.gp"
set output "response-eq.png"
set title "HF Rec, HF Play and LF Play at -7.5 and +7.5 dB (15 ips, -40 dBFS, transport off)"
set logscale x
set xrange [10:22000]
set yrange [-18:10]
set xlabel "Frequency (Hz)"
set ylabel "Gain (dB)"
set key bottom center maxrows 3 width 2
plot "response-eq.csv" using 1:2 with lines lt 8 lw 2 title "all at 0 dB", \
     "" using 1:3 with lines lt 1 dt 2 title "HF Rec -7.5 dB", "" using 1:4 with lines lt 1 title "HF Rec +7.5 dB", \
     "" using 1:5 with lines lt 2 dt 2 title "HF Play -7.5 dB", "" using 1:6 with lines lt 2 title "HF Play +7.5 dB", \
     "" using 1:7 with lines lt 3 dt 2 title "LF Play -7.5 dB", "" using 1:8 with lines lt 3 title "LF Play +7.5 dB"
