# Output level and THD of a 1 kHz tone against input level at three bias settings (Classic formula).
load scripts . "/style.gp"
set output "saturation-bias.png"
biases = "-1 0 +1"
set multiplot layout 1,2 title "Saturation at bias -1, 0 and +1 (1 kHz, 15 ips, Classic, transport off)"
set xrange [-30:18]
set xlabel "Input level (dBFS, sine peak)"
set ylabel "Output fundamental (dBFS, peak)"
set key top left
plot for [k=1:3] "saturation-bias.csv" using 1:(column(2 * k)) with lines title "bias ".word(biases, k), \
     x with lines dt 3 lc rgb "#909090" title "unity"
set ylabel "THD (%)"
set logscale y
set yrange [0.001:100]
set format y "%g"
plot for [k=1:3] "saturation-bias.csv" using 1:(column(2 * k + 1)) with lines title "bias ".word(biases, k)
unset multiplot
