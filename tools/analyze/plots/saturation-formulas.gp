# Output level and THD of a 1 kHz tone against input level, one curve per tape formula.
load scripts . "/style.gp"
set output "saturation-formulas.png"
formulas = "Classic Hot Modern Vintage"
set multiplot layout 1,2 title "Saturation per tape formula (1 kHz, 15 ips, bias 0, Rec Level 0 dB, transport off)"
set xrange [-30:18]
set xlabel "Input level (dBFS, sine peak)"
set ylabel "Output fundamental (dBFS, peak)"
set key top left
plot for [k=1:4] "saturation-formulas.csv" using 1:(column(2 * k)) with lines title word(formulas, k), \
     x with lines dt 3 lc rgb "#909090" title "unity"
set ylabel "THD (%)"
set logscale y
set yrange [0.001:100]
set format y "%g"
plot for [k=1:4] "saturation-formulas.csv" using 1:(column(2 * k + 1)) with lines title word(formulas, k)
unset multiplot
