# Energy off the harmonics of a -6 dBFS sine (Input +6 dB) against its fundamental, per formula, at each
# oversampling: the harmonics that folded back into the audio band.
load scripts . "/style.gp"
set output "aliasing.png"
set title "Aliasing per formula and oversampling (-6 dBFS sine, Input +6 dB, transport off, 48 kHz)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set ylabel "Non-harmonic energy (dBc)"
set yrange [-150:0]
set key outside right top
plot for [k=2:7] "aliasing.csv" using k:xtic(1) title columnhead(k)
