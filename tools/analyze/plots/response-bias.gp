# Small-signal response at three bias settings: the record shelf moves by 3 dB per unit of bias.
load scripts . "/style.gp"
set output "response-bias.png"
set title "Frequency response at bias -1, 0 and +1 (15 ips, -40 dBFS, transport off)"
set logscale x
set xrange [10:22000]
set yrange [-12:6]
set xlabel "Frequency (Hz)"
set ylabel "Gain (dB)"
set key bottom center
plot "response-bias.csv" using 1:2 with lines title "bias -1", "" using 1:3 with lines title "bias 0", \
     "" using 1:4 with lines title "bias +1"
