
cask 'k' do

version '1.0'

end
